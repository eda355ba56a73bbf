// Arbitrary text as an effect's sound-event file: it parses without fault, gives at most one event per tag
// opening, and every event name is text taken from the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarvok/fs/asset_fs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto events = zarvok::fs::parse_sound_event_drives(text);
  std::size_t tags = 0;
  for (auto at = text.find("<FxSoundEventDrive"); at != std::string_view::npos;
       at = text.find("<FxSoundEventDrive", at + 1))
    ++tags;
  if (events.size() > tags) std::abort();
  for (const auto& e : events)
    if (text.find(e.event_name) == std::string_view::npos) std::abort();  // names are taken from the text
  return 0;
}
