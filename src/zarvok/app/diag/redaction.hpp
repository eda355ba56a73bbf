// Keeping credentials out of what the program logs.
//
// One list of words marks a credential, whatever the log: a line of logged text that mentions one of them is
// withheld whole, and a field or key whose name contains one of them is never written. The words are matched as
// substrings of the text lower-cased by the Unicode rules, so "Bearer", "PASSWORD" and "X-Auth-Token" all match.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zarvok::app {

// The words, in the order they are sought.
inline constexpr std::array<std::string_view, 16> kSecretWords = {
    "password",      "passwd", "senha", "pwd",    "token",   "ticket", "secret",      "bearer",
    "authorization", "cookie", "code=", "state=", "api_key", "apikey", "private key", "chave privada"};

// True when `text`, lower-cased by the Unicode rules, contains one of kSecretWords. Invalid UTF-8 is compared as
// it stands (no word can be hidden by it: every word is ASCII).
bool mentions_secret(std::string_view text);

// `text` without the lines that mention a secret. Lines end at a line feed, which goes with its line; the last
// line may lack one. Invalid UTF-8 becomes U+FFFD (one per invalid byte) before the lines are judged.
std::string drop_secret_lines(std::string_view text);

// ---- the session log's cleaning ----

// Text of the session log made fit to leave the machine: split into lines (each keeps its line feed; the last may
// lack one), invalid UTF-8 turned into U+FFFD (one per maximal invalid subpart), lines that mention a secret
// dropped, every other line passed through redact_line; the lines in order.
std::string clean_log_text(std::string_view bytes);

// One line with the user's home folder, e-mail addresses and IP addresses replaced, in three passes, each over
// the output of the previous one:
//  - home folders: a "users" or "home" folder (any case) between two separators ('/' or '\'), followed by a
//    non-empty user name, becomes "~" from the separator before it (or from its drive letter, "C:") to the end
//    of the user name: "C:\Users\ana\x.log" gives "~\x.log", "/home/ana/.cache" gives "~/.cache";
//  - e-mail addresses: a local part of letters, digits and "%+-._", "@", and a domain of letters, digits, "-"
//    and "." that holds a "." (trailing "-" and "." are not part of it) becomes "<email>";
//  - IP addresses: dotted IPv4 addresses (four parts of at most 255) and IPv6 addresses (with "::" or seven
//    colons, groups of at most four hexadecimal digits), not glued to letters, digits or "_", become "<ip>".
std::string redact_line(std::string_view line);

}  // namespace zarvok::app
