// corvane-serve: the design page's server, which `corvane serve` starts with its options. Kept
// apart from the command so that the HTTP and network code is mapped only when a page is
// served.
//
// Requests are read without a thread each (Boost.Beast on Asio, a few threads for all
// connections), so slow or idle clients cannot hold the page's own requests back: a whole
// request must arrive within a deadline, an idle keep-alive connection is closed after a
// while, the headers are bounded in size and count, and past a cap on open connections the
// oldest idle one is closed first. Every client of a loopback server is 127.0.0.1, so these
// bounds are global rather than per client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "serve_api.hpp"
#include "session.hpp"

extern char** environ;

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using design::InputError;
using namespace std::chrono_literals;

/// The bounds of a request and of the connections.
constexpr std::size_t kHeaderBytes = 16 * 1024;  ///< the request line and headers together
constexpr std::size_t kHeaderFields = 100;
constexpr std::size_t kBodyBytes = 4 << 20;  ///< a design of a few hundred kilobytes at most
constexpr auto kRequestDeadline = 10s;       ///< from a request's first byte to its last
constexpr auto kIdleTimeout = 5s;            ///< a keep-alive connection waiting for a request
constexpr auto kWriteDeadline = 60s;         ///< an answer taken by the client
constexpr auto kLinger = 2s;  ///< reading what follows a refused request before closing
constexpr std::size_t kLingerBytes = std::size_t{256} << 20;
constexpr std::size_t kMaxConnections = 64;
constexpr int kThreads = 4;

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
      "build them with the web target");
}

/// Every file of the page, read once: nothing a request names reaches the file system.
Assets read_assets(const std::string& dir) {
  Assets out;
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

class Server;

/// One client connection: reads requests one after another (pipelined ones too), answers each
/// in order, and closes on a bound broken or an error.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}
  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait(); });
  }
  /// Closes the connection from any thread (on its own strand).
  void close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->shut(); });
  }
  bool idle() const { return idle_.load(); }

 private:
  /// Waits for a request's first byte (with the idle timeout), unless one is buffered.
  void wait() {
    idle_ = true;
    if (buffer_.size() > 0) return read();
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->buffer_.commit(n);
                              self->read();
                            });
  }
  /// Reads the whole request within the deadline.
  void read() {
    idle_ = false;
    parser_.emplace();
    parser_->header_limit(kHeaderBytes);
    parser_->body_limit(kBodyBytes);
    stream_.expires_after(kRequestDeadline);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }
  void on_read(beast::error_code ec);
  void send(Answer answer, bool keep_alive, bool head);
  /// Ends the answer's side and reads what the client still sends (a body refused unread),
  /// for a little while and up to a bound, so that it reads the answer instead of a reset.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return shut();
    stream_.expires_after(kLinger);
    drain();
  }
  void drain() {
    discard_.resize(64 * 1024);
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kLingerBytes) return self->shut();
                              self->drain();
                            });
  }
  void shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kHeaderBytes + 4096};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::atomic<bool> idle_ = true;
  std::size_t drained_ = 0;
  std::vector<char> discard_;
  Server& server_;
};

/// The listening socket, the connections and the API they answer through.
class Server {
 public:
  /// The acceptor on a strand of its own: its accept handler (which starts the next accept)
  /// and stop() (which closes it) may otherwise run at once on two of the threads, and an
  /// accept started on a socket being closed is a use of freed reactor state.
  Server(net::io_context& io, Api& api) : io_(io), acceptor_(net::make_strand(io)), api_(api) {}

  /// Binds to `host`:`port` (a free port when 0); the port, or 0 when it cannot.
  int bind(const std::string& host, int port) {
    beast::error_code ec;
    const auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) return 0;
    const tcp::endpoint at(address, static_cast<unsigned short>(port));
    acceptor_.open(at.protocol(), ec);
    // Not shared with another server on the port (no SO_REUSEPORT): a port in use is refused.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return 0;
    return acceptor_.local_endpoint().port();
  }
  void accept() {
    acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) {
        beast::error_code ignored;
        // Answers go out as they are written (no Nagle delay waiting on the page's ACK).
        s.set_option(tcp::no_delay(true), ignored);
        admit(std::make_shared<Connection>(std::move(s), *this));
      }
      if (acceptor_.is_open()) accept();
    });
  }
  void stop() {
    net::post(acceptor_.get_executor(), [this] {
      beast::error_code ec;
      acceptor_.close(ec);
    });
  }
  Api& api() { return api_; }
  void forget(const Connection* c) {
    const std::lock_guard guard(lock_);
    connections_.remove_if([c](const std::weak_ptr<Connection>& w) {
      const auto p = w.lock();
      return !p || p.get() == c;
    });
  }

 private:
  /// Takes a new connection; past the cap the oldest idle one goes (the oldest of all when
  /// none is idle).
  void admit(const std::shared_ptr<Connection>& c) {
    std::shared_ptr<Connection> evicted;
    {
      const std::lock_guard guard(lock_);
      connections_.remove_if([](const std::weak_ptr<Connection>& w) { return w.expired(); });
      if (connections_.size() >= kMaxConnections) {
        auto victim = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
          const auto p = it->lock();
          if (p && p->idle()) {
            victim = it;
            break;
          }
        }
        if (victim == connections_.end()) victim = connections_.begin();
        evicted = victim->lock();
        connections_.erase(victim);
      }
      connections_.push_back(c);
    }
    if (evicted) evicted->close();
    c->start();
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  Api& api_;
  std::mutex lock_;
  std::list<std::weak_ptr<Connection>> connections_;  ///< oldest first
};

void Connection::on_read(beast::error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
      ec == net::error::operation_aborted || ec == net::error::connection_reset ||
      ec == net::error::eof) {
    server_.forget(this);
    return shut();
  }
  if (ec) {
    // A request that breaks a bound or HTTP itself: its refusal, and the connection closed
    // (what follows it on the connection cannot be told apart from it).
    const int status = ec == http::error::header_limit ? 431
                       : ec == http::error::body_limit ? 413
                                                       : 400;
    const char* why = status == 431   ? "the request's headers are too large"
                      : status == 413 ? "the request's body is too large"
                                      : "the request is not valid HTTP";
    return send(refusal(status, std::string(why) + " (" + ec.message() + ")"), false, false);
  }
  const auto& req = parser_->get();
  Request r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  std::size_t fields = 0;
  for (const auto& f : req) {
    ++fields;
    r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  r.body = req.body();
  const bool head = req.method() == http::verb::head;
  if (fields > kHeaderFields)
    return send(refusal(431, "the request has " + std::to_string(fields) +
                                 " header fields; at most " + std::to_string(kHeaderFields)),
                false, head);
  send(server_.api().answer(r), req.keep_alive(), head);
}

void Connection::send(Answer answer, bool keep_alive, bool head) {
  response_ = std::make_shared<http::response<http::string_body>>();
  auto& res = *response_;
  res.version(11);
  res.result(static_cast<unsigned>(answer.status));
  res.set(http::field::content_type, answer.type);
  for (const auto& [name, value] : answer.headers) res.set(name, value);
  res.content_length(answer.body.size());
  if (!head) res.body() = std::move(answer.body);
  res.keep_alive(keep_alive);
  stream_.expires_after(kWriteDeadline);
  const auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
    self->response_.reset();
    if (ec || !keep_alive) {
      self->server_.forget(self.get());
      return ec ? self->shut() : self->linger();
    }
    self->wait();
  };
  if (head) {
    // The headers alone, with the length the GET's body would have.
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(res);
    serializer->split(true);
    http::async_write_header(
        stream_, *serializer,
        [serializer, done](beast::error_code ec, std::size_t n) { done(ec, n); });
    return;
  }
  http::async_write(stream_, res, done);
}

/// Whether `host` is a loopback address (127.0.0.0/8, ::1) or localhost.
bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

struct ServeOptions {
  std::string design;
  std::string host = "127.0.0.1";
  int port = 0;  ///< 0: a free one
  int points = design::kDefaultPointsPerSide;
  bool open = false;
  std::string assets;  ///< the page's folder; found beside the program when empty
  ReferenceOptions reference;
};

/// Serves the page and its API until SIGINT or SIGTERM; prints the address first.
int run_serve(const ServeOptions& o) {
  if (!loopback(o.host))
    std::cerr << "corvane: warning: --host " << o.host
              << " is not a loopback address: the page, which can change and save the design, "
                 "is then open to every machine that reaches this one, without a login\n";
  DesignSession session(o.design, o.points, o.reference);
  Api api(session, read_assets(assets_folder(o.assets)), o.host);
  net::io_context io;
  Server server(io, api);
  const int port = server.bind(o.host, o.port);
  if (port <= 0)
    throw InputError("cannot listen on " + o.host + ":" + std::to_string(o.port) +
                     " (in use, or not an address of this machine)");
  api.set_port(port);
  const std::string shown = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  const std::string address = "http://" + shown + ":" + std::to_string(port) + "/";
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
    io.stop();
  });
  if (o.open) {
    // The system's browser, started without a shell.
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      std::cerr << "corvane: cannot start a browser (xdg-open); open " << address << '\n';
  }
  server.accept();
  // A handler that throws would end its thread's run: it is said, and the thread runs on.
  const auto run = [&io] {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        std::cerr << "corvane: " << e.what() << '\n';
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < kThreads; ++i) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
  // Stopped some other way: release the waiting thread.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::cout << "corvane: stopped" << std::endl;
  return 0;
}

}  // namespace corvane::cli

/// corvane-serve DESIGN HOST PORT POINTS OPEN [ASSETS [REFERENCE HUB SHROUD UNITS]]: the options
/// as `corvane serve` checked them (empty for none).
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
  if (argc > 10) o.reference = {argv[7], argv[8], argv[9], argv[10]};
  try {
    return corvane::cli::run_serve(o);
  } catch (const std::exception& e) {
    std::cerr << "corvane: " << e.what() << '\n';
  }
  return 1;
}
