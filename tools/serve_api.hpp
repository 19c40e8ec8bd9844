#pragma once

// The design page's API: one whole HTTP request in, its answer out, with no network in
// between, so that the server's transport and a fuzzer share it. Every rule of a request
// (the Host, the Origin, the type, the JSON's depth) and every answer's text is here.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "session.hpp"

namespace corvane::cli {

/// A request as read off the connection.
struct Request {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;  ///< in order, repeats kept
  std::string body;
  /// The values of a header (its name in any case), in order.
  std::vector<std::string> values(const std::string& name) const;
};

/// An answer: status, content type, body and further headers.
struct Answer {
  int status = 200;
  std::string type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// The page's files by path: content and type.
using Assets = std::map<std::string, std::pair<std::string, std::string>>;

/// The deepest nesting of arrays and objects a design sent to the server may have.
inline constexpr int kMaxJsonDepth = 64;

/// `text` as valid UTF-8: cut to at most `bytes` bytes at a character's boundary, and every
/// byte that is not part of a valid character replaced by U+FFFD.
std::string valid_utf8(std::string_view text, std::size_t bytes = std::string::npos);

/// A JSON answer {"error": message} with `status`.
Answer refusal(int status, const std::string& message);

/// The API of one design session and the page's files.
class Api {
 public:
  Api(DesignSession& session, Assets assets, std::string host)
      : session_(session), assets_(std::move(assets)), host_(std::move(host)) {}
  /// The port the server listens on: the Host header must name it.
  void set_port(int port) { port_ = port; }
  /// Answers one request; never throws. Thread-safe (the session is used under a lock).
  Answer answer(const Request& request);

 private:
  Answer route(const Request& request);
  DesignSession& session_;
  Assets assets_;
  std::string host_;
  int port_ = 0;
  std::mutex lock_;
};

}  // namespace corvane::cli
