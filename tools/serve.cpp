// corvane-serve: the design page's server, which `corvane serve` starts with its options. Kept
// apart from the command so that the HTTP library and what it loads (TLS, compression) are
// mapped only when a page is served.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "session.hpp"

extern char** environ;

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using design::InputError;

/// The page's folder: given, or beside the command (the build tree), or installed.
std::string assets_folder(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Beside the program (the build tree), or where the install put them.
  for (const fs::path& p : {self.parent_path() / "web", self.parent_path() / CORVANE_PAGE_PLACE}) {
    if (fs::is_regular_file(p / "index.html", ec)) return p.lexically_normal().string();
  }
  throw InputError(
      "the design page's files are not there (web/ beside the command, or share/corvane/web): "
      "build them with the web target (npm ci in web/ first)");
}

/// Every file of the page, read once: nothing a request names reaches the file system. The
/// scripts' type is one the HTTP library does not compress (as for the JSON answers).
std::map<std::string, std::pair<std::string, std::string>> read_assets(const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"}};
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto type = types.find(e.path().extension().string());
    if (type == types.end()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out["/" + fs::relative(e.path(), dir).generic_string()] = {s.str(), type->second};
  }
  return out;
}

Json error_json(const std::string& message) { return {{"error", message}}; }

/// A JSON answer. The type carries its charset, which also keeps the HTTP library from
/// compressing it: on this machine's own loopback that costs far more than it saves.
void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

struct ServeOptions {
  std::string design;
  std::string host = "127.0.0.1";
  int port = 0;  ///< 0: a free one
  int points = 100;
  bool open = false;
  std::string assets;  ///< the page's folder; found beside the program when empty
};

/// Whether `host` is a loopback address (127.0.0.0/8, ::1) or localhost.
bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

/// Serves the page and its API until SIGINT or SIGTERM; prints the address first.
int run_serve(const ServeOptions& o) {
  if (!loopback(o.host))
    std::cerr << "corvane: warning: --host " << o.host
              << " is not a loopback address: the page, which can change and save the design, "
                 "is then open to every machine that reaches this one, without a login\n";
  DesignSession session(o.design, o.points);
  const auto assets = read_assets(assets_folder(o.assets));
  std::mutex lock;
  httplib::Server server;
  server.set_payload_max_length(4 << 20);  // a design of a few hundred kilobytes at most
  // The library's default shares the port with any other server on it (SO_REUSEPORT), which
  // would hand some of the page's requests to that one: a port in use is refused instead.
  // Its answers go out as they are written (no Nagle delay waiting on the page's ACK; the
  // accepted sockets inherit it).
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  int port = 0;
  const auto allowed_host = [&](const std::string& host) {
    const std::string p = ":" + std::to_string(port);
    return host == o.host + p || host == "localhost" + p || host == "127.0.0.1" + p ||
           host == "[::1]" + p;
  };
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    // DNS rebinding: only this address (or localhost) with this port.
    const std::string host = req.get_header_value("Host");
    if (!allowed_host(host)) {
      reply(res, 421,
            error_json("this server answers for " + o.host + ":" + std::to_string(port) +
                       " only, not for " + host.substr(0, 80)));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      // What changes state comes from the page itself, as JSON.
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + host) {
        reply(res, 403,
              error_json("a change must come from the page (Origin http://" + host + ")"));
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        reply(res, 415, error_json("a change must be sent as application/json"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/api/design", [&](const httplib::Request&, httplib::Response& res) {
    const std::lock_guard guard(lock);
    reply(res, 200, session.data());
  });
  server.Get("/api/blade", [&](const httplib::Request&, httplib::Response& res) {
    const std::lock_guard guard(lock);
    reply(res, 200, session.blade());
  });
  server.Post("/api/design", [&](const httplib::Request& req, httplib::Response& res) {
    Json body;
    try {
      body = Json::parse(req.body);
    } catch (const Json::exception& e) {
      return reply(res, 400, error_json(std::string("the request is not JSON: ") + e.what()));
    }
    if (!body.is_object() || !body.contains("design"))
      return reply(res, 400, error_json("the request needs {\"design\": {...}}"));
    const std::lock_guard guard(lock);
    if (const auto message = session.change(body["design"]))
      return reply(res, 422, error_json(*message));
    reply(res, 200, session.blade());
  });
  server.Post("/api/save", [&](const httplib::Request&, httplib::Response& res) {
    const std::lock_guard guard(lock);
    try {
      session.save();
    } catch (const SaveRefused& e) {
      return reply(res, 409, error_json(e.what()));
    } catch (const InputError& e) {
      return reply(res, 500, error_json(e.what()));
    }
    reply(res, 200, {{"saved", o.design}, {"backup", o.design + ".bak"}});
  });
  server.Get(R"(/api/files/([a-z.]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard guard(lock);
    try {
      const auto content = session.file(req.matches[1]);
      if (!content) return reply(res, 404, error_json("no such file of the blade"));
      res.set_header("Content-Disposition",
                     "attachment; filename=\"" + std::string(req.matches[1]) + "\"");
      res.set_content(*content, "application/octet-stream");
    } catch (const InputError& e) {
      reply(res, 500, error_json(e.what()));
    }
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto it = assets.find(req.path == "/" ? "/index.html" : req.path);
    if (it == assets.end()) return reply(res, 404, error_json("not found"));
    res.set_header("Cache-Control", "no-store");
    res.set_content(it->second.first, it->second.second.c_str());
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          reply(res, 500, error_json(x.what()));
        } catch (...) {
          reply(res, 500, error_json("unexpected failure"));
        }
      });

  port = o.port ? (server.bind_to_port(o.host, o.port) ? o.port : -1)
                : server.bind_to_any_port(o.host);
  if (port <= 0)
    throw InputError("cannot listen on " + o.host + ":" + std::to_string(o.port) +
                     " (in use, or not an address of this machine)");
  const std::string address = "http://" + o.host + ":" + std::to_string(port) + "/";
  std::cout << "corvane: the design page for " << o.design << " is at " << address
            << "\n(Ctrl-C stops it)" << std::endl;

  // Ctrl-C and SIGTERM end the server from a thread of their own, outside a signal handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::atomic<bool> signalled = false;
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop, &sig);
    signalled = true;
    server.stop();
  });
  if (o.open) {
    // The system's browser, started without a shell.
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      std::cerr << "corvane: cannot start a browser (xdg-open); open " << address << '\n';
  }
  server.listen_after_bind();
  // Stopped some other way: release the waiting thread.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::cout << "corvane: stopped" << std::endl;
  return 0;
}

}  // namespace corvane::cli

/// corvane-serve DESIGN HOST PORT POINTS OPEN [ASSETS]: the options as `corvane serve` checked
/// them.
int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "corvane-serve: started by `corvane serve`; run that instead\n";
    return 2;
  }
  corvane::cli::ServeOptions o;
  o.design = argv[1];
  o.host = argv[2];
  o.port = std::atoi(argv[3]);
  o.points = std::atoi(argv[4]);
  o.open = std::string(argv[5]) == "1";
  if (argc > 6) o.assets = argv[6];
  try {
    return corvane::cli::run_serve(o);
  } catch (const corvane::design::InputError& e) {
    std::cerr << "corvane: " << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "corvane: " << e.what() << '\n';
  }
  return 1;
}
