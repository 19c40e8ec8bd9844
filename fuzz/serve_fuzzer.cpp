// Reads its input as one request to the design page's API, answered by a session on the
// bundled axial rotor (a copy in a private folder, so that Save writes there). The first byte
// chooses which of the page's own headers (Host, Origin, Content-Type) are added; the rest is
// "METHOD TARGET", header lines "Name: value", an empty line and the body. Every answer must
// be a refusal or an answer of the API's own (never the 500 of an unexpected failure), its
// body valid UTF-8, and the session must still answer GET /api/design afterwards. Designs that
// ask for more than a handful of spans or resampling points are left unbuilt, to keep each
// run small.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "serve_api.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::cli::Answer;
using corvane::cli::Api;
using corvane::cli::DesignSession;
using corvane::cli::Json;
using corvane::cli::Request;

constexpr int kPort = 8123;
std::unique_ptr<DesignSession> session;
std::unique_ptr<Api> api;
std::string folder;  ///< the session's private folder, removed at exit

/// Whether a design would take more than a fuzzing run should spend on it.
bool large(const Json& v, const std::string& key = {}) {
  if (v.is_number()) {
    const double x = v.get<double>();
    if ((key == "spans" && x > 12) || (key == "ipoints" && x > 1000) ||
        (key == "samples" && x > 200) || (key == "count" && x > 200))
      return true;
  }
  if (v.is_array() && key == "spans" && v.size() > 12) return true;
  if (v.is_object())
    for (const auto& [k, item] : v.items())
      if (large(item, k)) return true;
  if (v.is_array())
    for (const auto& item : v)
      if (large(item, key)) return true;
  return false;
}

[[noreturn]] void finding(const std::string& what, const Request& r, const Answer& a) {
  std::fprintf(stderr, "%s: %s %s -> %d\n%s\n", what.c_str(), r.method.c_str(), r.target.c_str(),
               a.status, a.body.substr(0, 2000).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-serve-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  folder = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  const fs::path design = fs::path(folder) / "blade.toml";
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml", design);
  session = std::make_unique<DesignSession>(design.string(), 10);
  corvane::cli::Assets assets;
  assets["/index.html"] = {"<!doctype html><title>corvane</title>", "text/html; charset=utf-8"};
  api = std::make_unique<Api>(*session, std::move(assets), "127.0.0.1");
  api->set_port(kPort);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Request r;
  const auto line = [&]() {
    const std::size_t end = text.find('\n');
    std::string_view out = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    return out;
  };
  const std::string_view first = line();
  const std::size_t space = first.find(' ');
  r.method = std::string(first.substr(0, space));
  r.target = space == std::string_view::npos ? "/" : std::string(first.substr(space + 1));
  const std::string host = "127.0.0.1:" + std::to_string(kPort);
  if (flags & 1) r.headers.emplace_back("Host", host);
  if (flags & 2) r.headers.emplace_back("Origin", "http://" + host);
  if (flags & 4) r.headers.emplace_back("Content-Type", "application/json");
  for (std::string_view h = line(); !h.empty(); h = line()) {
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
  }
  r.body = std::string(text);
  if (r.method == "POST") {
    const Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_discarded() && large(body)) return 0;
  }
  const Answer a = api->answer(r);
  if (a.status == 500) finding("an unexpected failure", r, a);
  if (a.status < 200 || a.status > 599) finding("a status that is not HTTP's", r, a);
  if (a.type.rfind("application/json", 0) == 0 && corvane::cli::valid_utf8(a.body) != a.body)
    finding("an answer that is not UTF-8", r, a);
  Request again;
  again.method = "GET";
  again.target = "/api/design";
  again.headers.emplace_back("Host", host);
  const Answer after = api->answer(again);
  if (after.status != 200) finding("the session no longer answers", again, after);
  return 0;
}
