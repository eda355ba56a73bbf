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

}  // namespace
}  // namespace zarvok::app
