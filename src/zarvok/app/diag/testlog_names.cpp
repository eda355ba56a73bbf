#include <array>

#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

namespace {

constexpr std::string_view kInvalidName = "<invalid-name>";

bool safe_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == ':' || c == '<' || c == '>' || c == '_';
}

// Words whose presence in a call's name withholds its arguments: the recorder's own list, the session log's
// redaction list, and logins, whose requests carry the account's credentials.
constexpr std::array<std::string_view, 13> kSensitiveWords = {"chat",   "password",      "pwd",    "token",  "sdk",
                                                              "ticket", "senha",         "secret", "bearer", "cookie",
                                                              "passwd", "authorization", "login"};

}  // namespace

std::string testlog_safe_name(std::string_view name) {
  if (name.size() > 96) return std::string(kInvalidName);
  for (char c : name) {
    if (!safe_char(c)) return std::string(kInvalidName);
  }
  return std::string(name);
}

bool name_is_sensitive(std::optional<std::string_view> area, std::string_view safe_name) {
  if (area && *area == "auth") return true;
  if (safe_name == kInvalidName) return true;
  std::string lower(safe_name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view word : kSensitiveWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zarvok::app
