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

}  // namespace zarvok::app
