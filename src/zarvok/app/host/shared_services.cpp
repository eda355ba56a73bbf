#include "zarvok/app/host/shared_services.hpp"

#include "base/env.hpp"

namespace zarvok::app {

bool dump_crack_enabled() {
  static const bool on = base::env_text("ZARVOK_DUMP_CRACK") == "1";
  return on;
}

bool keep_parked_enabled() {
  static const bool on = base::env_switch("ZARVOK_KEEP_PARKED").present;
  return on;
}

SpawnSfxCursor::SpawnSfxCursor(const base::Json& table) {
  const base::Json* templates = table.find("templates");
  if (templates == nullptr || !templates->is_object()) return;
  for (const base::JsonMember& member : *templates->as_object()) rows_.push_back(&member.value);
}

std::optional<std::uint64_t> next_spawn_sfx(SpawnSfxCursor& cursor) {
  while (cursor.next_ < cursor.rows_.size()) {
    const base::Json* row = cursor.rows_[cursor.next_++];
    const base::Json* sfx = row->is_object() ? row->find("spawn_sfx") : nullptr;
    if (sfx == nullptr || !sfx->is_number()) continue;
    const std::string& text = sfx->as_number()->text;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto id = sfx->as_u64();
    if (id && *id != 0) return id;
  }
  return std::nullopt;
}

}  // namespace zarvok::app
