#include "serve_api.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "corvane/design/schema.hpp"

namespace corvane::cli {
namespace {

using design::InputError;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

/// A JSON answer. Strings that are not UTF-8 (a file name, a message quoting the request) are
/// written with U+FFFD in place of their bad bytes rather than failing the answer.
Answer json_answer(int status, const Json& body) {
  return {status,
          "application/json; charset=utf-8",
          body.dump(-1, ' ', false, Json::error_handler_t::replace),
          {}};
}

/// The deepest nesting of arrays and objects in JSON text, counted outside strings, and given
/// up on past `limit`: the parser and the design's reader recurse, so depth is bounded before
/// either sees the text.
int json_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::vector<std::string> Request::values(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) out.push_back(v);
  return out;
}

std::string valid_utf8(std::string_view text, std::size_t bytes) {
  std::string out;
  const std::size_t limit = std::min(bytes, text.size());
  out.reserve(limit);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length of a well-formed sequence starting here (RFC 3629), or 0.
    std::size_t n = 0;
    if (c < 0x80)
      n = 1;
    else if (c >= 0xc2 && c <= 0xdf)
      n = 2;
    else if (c >= 0xe0 && c <= 0xef)
      n = 3;
    else if (c >= 0xf0 && c <= 0xf4)
      n = 4;
    if (n > 1 && i + n <= text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      bool ok = (b1 & 0xc0) == 0x80;
      if (c == 0xe0) ok = ok && b1 >= 0xa0;  // no overlong forms
      if (c == 0xed) ok = ok && b1 < 0xa0;   // no surrogates
      if (c == 0xf0) ok = ok && b1 >= 0x90;
      if (c == 0xf4) ok = ok && b1 < 0x90;  // nothing above U+10FFFF
      for (std::size_t k = 2; k < n; ++k)
        ok = ok && (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (!ok) n = 0;
    } else if (n > 1) {
      n = 0;  // cut short by the end of the text
    }
    const std::string_view piece = n ? text.substr(i, n) : std::string_view("\xef\xbf\xbd");
    if (out.size() + piece.size() > limit) break;
    out += piece;
    i += n ? n : 1;
  }
  return out;
}

Answer refusal(int status, const std::string& message) {
  return json_answer(status, {{"error", valid_utf8(message, 2000)}});
}

Answer Api::answer(const Request& request) {
  try {
    return route(request);
  } catch (const std::exception& e) {
    return refusal(500, std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return refusal(500, "unexpected failure");
  }
}

Answer Api::route(const Request& req) {
  // DNS rebinding: exactly one Host, naming this address (or localhost) with this port.
  const std::vector<std::string> hosts = req.values("Host");
  if (hosts.size() != 1)
    return refusal(400, "a request names its host once (Host given " +
                            std::to_string(hosts.size()) + " times)");
  const std::string& host = hosts.front();
  const std::string p = ":" + std::to_string(port_);
  const std::string shown = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  if (host != shown + p && host != "localhost" + p && host != "127.0.0.1" + p &&
      host != "[::1]" + p)
    return refusal(
        421, "this server answers for " + shown + p + " only, not for " + valid_utf8(host, 80));
  const bool read_only = req.method == "GET" || req.method == "HEAD";
  if (!read_only) {
    // What changes state comes from the page itself, as JSON.
    const std::vector<std::string> origin = req.values("Origin");
    if (origin.size() != 1 || origin.front() != "http://" + host)
      return refusal(
          403, "a change must come from the page (Origin http://" + valid_utf8(host, 80) + ")");
    const std::vector<std::string> type = req.values("Content-Type");
    if (type.size() != 1 || type.front().rfind("application/json", 0) != 0)
      return refusal(415, "a change must be sent as application/json");
  }
  const std::string path = req.target.substr(0, req.target.find('?'));
  if (read_only && path == "/api/design") {
    const std::lock_guard guard(lock_);
    return json_answer(200, session_.data());
  }
  if (read_only && path == "/api/save-preview") {
    const std::lock_guard guard(lock_);
    try {
      return json_answer(200, session_.save_preview());
    } catch (const SaveRefused& e) {
      return refusal(409, e.what());
    }
  }
  if (read_only && path == "/api/schema")
    return json_answer(200, Json::parse(design::schema_json()));
  if (read_only && path == "/api/blade") {
    const std::lock_guard guard(lock_);
    return json_answer(200, session_.blade());
  }
  if (req.method == "POST" && path == "/api/design") {
    if (json_depth(req.body, kMaxJsonDepth) > kMaxJsonDepth)
      return refusal(400, "the request nests arrays or objects deeper than " +
                              std::to_string(kMaxJsonDepth) + " levels");
    Json body;
    try {
      body = Json::parse(req.body);
    } catch (const Json::exception& e) {
      return refusal(400, std::string("the request is not JSON: ") + e.what());
    }
    if (!body.is_object() || !body.contains("design"))
      return refusal(400, "the request needs {\"design\": {...}}");
    const std::lock_guard guard(lock_);
    if (auto error = session_.change(body["design"])) {
      (*error)["error"] = valid_utf8((*error)["error"].get<std::string>(), 2000);
      for (const char* field : {"file", "key", "rule"})
        if (error->contains(field))
          (*error)[field] = valid_utf8((*error)[field].get<std::string>(), 2000);
      return json_answer(422, *error);
    }
    return json_answer(200, session_.blade());
  }
  if (req.method == "POST" && path == "/api/save") {
    const std::lock_guard guard(lock_);
    try {
      session_.save();
    } catch (const SaveRefused& e) {
      return refusal(409, e.what());
    } catch (const InputError& e) {
      return refusal(500, e.what());
    }
    return json_answer(200, {{"saved", session_.path()}, {"backup", session_.path() + ".bak"}});
  }
  constexpr std::string_view kFiles = "/api/files/";
  if (read_only && path.rfind(kFiles, 0) == 0) {
    const std::string name = path.substr(kFiles.size());
    const bool plain =
        !name.empty() &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.") ==
            std::string::npos;
    const std::lock_guard guard(lock_);
    try {
      const auto content = plain ? session_.file(name) : std::nullopt;
      if (!content) return refusal(404, "no such file of the blade");
      return {200,
              "application/octet-stream",
              *content,
              {{"Content-Disposition", "attachment; filename=\"" + name + "\""}}};
    } catch (const InputError& e) {
      return refusal(500, e.what());
    }
  }
  if (read_only) {
    const auto it = assets_.find(path == "/" ? "/index.html" : path);
    if (it == assets_.end()) return refusal(404, "not found");
    return {200, it->second.second, it->second.first, {{"Cache-Control", "no-store"}}};
  }
  return refusal(404, "not found");
}

}  // namespace corvane::cli
