#include <array>
#include <expected>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/lazy.hpp"
#include "base/strings.hpp"
#include "quandel/codec/schema.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

namespace {

constexpr std::string_view kInvalidName = "<invalid-name>";

bool safe_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == ':' || c == '<' || c == '>' || c == '_';
}

// Words whose presence in a call's name withholds its arguments, besides the credential words: chat, SDK
// hand-shakes and logins carry the player's words and credentials, and the stems below name credentials
// ("s_verify_passcode", "s_reset_pw", "s_session_key", "s_authenticate").
constexpr std::array<std::string_view, 8> kSensitiveNameWords = {"chat", "sdk",  "login", "pass",
                                                                 "pw",   "auth", "key",   "credential"};

// Whether a field list names a credential anywhere, structures included (each structure is looked at once).
bool fields_name_secret(const quandel::codec::ProtocolCatalog& catalog,
                        const std::vector<quandel::codec::Field>& fields, std::vector<signed char>& memo) {
  for (const auto& field : fields) {
    if (mentions_secret(field.name)) return true;
    if (!field.type.is_structure()) continue;
    signed char& known = memo[field.type.structure];
    if (known < 0) {
      known = 0;  // a structure that holds itself adds nothing new
      known = fields_name_secret(catalog, catalog.structure(field.type).fields, memo) ? 1 : 0;
    }
    if (known == 1) return true;
  }
  return false;
}

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Names of the catalogue's calls whose arguments are never written: every call of the auth and login groups
// (whatever area the caller names), and every call with a field that names a credential.
std::expected<NameSet, std::string> load_withheld_calls() {
  const auto& catalog = quandel::codec::protocol_catalog();
  std::vector<signed char> memo(catalog.structures.size(), -1);
  NameSet names;
  for (const auto& protocol : catalog.protocols) {
    if (protocol.group != quandel::codec::Group::Game || fields_name_secret(catalog, protocol.fields, memo)) {
      names.insert(protocol.name);
    }
  }
  return names;
}

base::Lazy<NameSet> withheld_calls(load_withheld_calls);

}  // namespace

std::string testlog_safe_name(std::string_view name) {
  if (name.size() > 96) return std::string(kInvalidName);
  for (char c : name) {
    if (!safe_char(c)) return std::string(kInvalidName);
  }
  return std::string(name);
}

bool name_is_sensitive(std::optional<std::string_view> area, std::string_view safe_name) {
  if (area && (*area == "auth" || *area == "login")) return true;
  if (safe_name == kInvalidName) return true;
  if (mentions_secret(safe_name)) return true;
  const std::string lower = base::ascii_lower(safe_name);
  for (std::string_view word : kSensitiveNameWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return withheld_calls->contains(safe_name);
}

}  // namespace zarvok::app
