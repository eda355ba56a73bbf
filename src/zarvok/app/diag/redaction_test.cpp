#include "zarvok/app/diag/redaction.hpp"

#include <gtest/gtest.h>

namespace zarvok::app {
namespace {

TEST(Redaction, CredentialWordsAreFoundAnywhereWhateverTheirCase) {
  struct Case {
    std::string text;
    bool secret;
  };
  const Case cases[] = {
      {"password=hunter2", true},
      {"Authorization: Bearer abc.def", true},
      {"GET /lobby?ticket=9f2c HTTP/1.1", true},
      {"minha SENHA: 1234", true},
      {"X-Api-Key: 1", false},  // "api-key" is not "api_key"
      {"api_key=1", true},
      {"ApiKey 1", true},
      {"-----BEGIN PRIVATE KEY-----", true},
      {"chave privada", true},
      {"redirect?code=abc&state=xyz", true},
      {"set-cookie: sid=1", true},
      {"client_secret", true},
      {"mypwdfile", true},
      {"/etc/passwd", true},
      {"refresh_TOKEN", true},
      // The Kelvin sign lower-cases to "k".
      {"to\xE2\x84\xAA"
       "en=1",
       true},
      {"rss 812 MB, commit 1204 MB", false},
      {"pass word", false},
      {"code = 3", false},
      {"", false},
      {"\xFF\xFEtoken", true},  // invalid bytes hide nothing
      // Checked against Python's str.lower(): a Kelvin sign anywhere in a word, a cut-off one, words cut short
      // or split by a line feed, a word at the very end.
      {"coo\xE2\x84\xAAie", true},
      {"tic\xE2\x84\xAA"
       "et=1",
       true},
      {"\xE2\x84\xAA\xE2\x84\xAAtoken", true},
      {"to\xE2\x84"
       "en",
       false},
      {"to\xE2\x84\xAA", false},
      {"passwor", false},
      {"tok\nen", false},
      {"p\xC3\xA1ssword", false},
      {std::string(60, 'x') + "SeCrEt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mentions_secret(c.text), c.secret) << c.text;
}

TEST(Redaction, LinesThatMentionACredentialAreLeftOutWithTheirLineFeed) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"rss 12 MB", "rss 12 MB"},
      {"password=hunter2", ""},
      {"first\npassword=hunter2\nlast", "first\nlast"},
      {"first\nlast token", "first\n"},
      {"Authorization: Bearer x\r\nHost: a\r\n", "Host: a\r\n"},
      {"\n\n", "\n\n"},
      {"a\xFF\n", "a\xEF\xBF\xBD\n"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(drop_secret_lines(c.text), c.kept) << c.text;
}

TEST(Redaction, HomeFoldersEmailsAndAddressesAreReplacedInALine) {
  struct Case {
    std::string line;
    std::string redacted;
  };
  const Case cases[] = {
      // Home folders.
      {"C:\\Users\\player1\\AppData\\x.log", "~\\AppData\\x.log"},
      {"/home/player2/.cache", "~/.cache"},
      {"open D:/users/player3", "open ~"},
      {"\\\\server\\home\\player4\\x", "\\\\server~\\x"},
      {"/homes/player5", "/homes/player5"},
      {"cd /home", "cd /home"},
      {"/home//x", "/home//x"},  // no user name
      {"'/HOME/ana' and \"/Users/bo\"", "'~' and \"~\""},
      {"/home/a/home/b/c", "~~/c"},
      {"/home/ana\r\n", "~\r\n"},
      // E-mail addresses.
      {"from ana.maria@mail.example.com now", "from <email> now"},
      {"a@b", "a@b"},
      {"x@.example.com", "x@.example.com"},
      {"write to bo@example.org.", "write to <email>."},
      {"@example.com", "@example.com"},
      {"a@x.io,b@y.io", "<email>,<email>"},
      // IP addresses.
      {"from 10.0.0.254:443", "from <ip>:443"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"256.1.1.1", "256.1.1.1"},
      {"v1.2.3.4", "v1.2.3.4"},
      {"1.2.3.4x", "1.2.3.4x"},
      {"at 1.2.3.4.", "at <ip>."},
      {"[2001:db8::1]", "[<ip>]"},
      {"fe80::1%3", "<ip>%3"},
      {"12:30:45", "12:30:45"},
      {"1:2:3:4:5:6:7:8", "<ip>"},
      {"abcde::1", "abcde::1"},  // a group of five digits
      {"deadbeef", "deadbeef"},
      // All three.
      {"/home/ana/x ana@ex.com 10.1.1.1", "~/x <email> <ip>"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_line(c.line), c.redacted) << c.line;
}

TEST(Redaction, CleaningDropsSecretLinesAndRedactsTheOthers) {
  const std::string text =
      "boot 10.0.0.1\n"
      "minha senha: 1234\n"
      "Authorization: Bearer abc\n"
      "PASSWORD RESET\n"
      "home C:\\Users\\ana\\x\n"
      "bad \xC3\x28 byte\n"
      "last";
  EXPECT_EQ(clean_log_text(text),
            "boot <ip>\n"
            "home ~\\x\n"
            "bad \xEF\xBF\xBD( byte\n"
            "last");
  EXPECT_EQ(clean_log_text(""), "");
  EXPECT_EQ(clean_log_text("token\n"), "");
}

}  // namespace
}  // namespace zarvok::app
