// config.ini reading and editing on arbitrary text: no crash, and an edit of a readable text reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarvok/app/host/preferences_file.hpp"
#include "zarvok/app/host/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zarvok::app::IniDocument doc = zarvok::app::ini_parse(text);
  for (const auto& [name, section] : doc.sections) {
    for (const std::string& key : section.key_order) {
      (void)zarvok::app::ini_get(doc, name, key);
      (void)zarvok::app::ini_get_int(doc, name, key);
    }
  }
  auto merged = zarvok::app::merge_preferences(text, {zarvok::app::PreferenceEdit::set("fuzz", "key", "value"),
                                                      zarvok::app::PreferenceEdit::remove_key("graphic_setting", "a"),
                                                      zarvok::app::PreferenceEdit::remove_section("b")});
  if (merged) {
    const zarvok::app::IniDocument after = zarvok::app::ini_parse(*merged);
    if (after.malformed || zarvok::app::ini_get_raw(after, "fuzz", "key") != "value") std::abort();
  }
  return 0;
}
