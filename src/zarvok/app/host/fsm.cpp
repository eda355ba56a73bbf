#include "zarvok/app/host/fsm.hpp"

#include <fmt/format.h>

#include "base/check.hpp"
#include "base/strings.hpp"

namespace zarvok::app {

namespace {

// The tables ship with the game: one that does not read stops it.
[[noreturn]] void broken_table(std::string_view what, std::string_view id) {
  base::fatal("zarvok: broken state table: state {}: {}", id, what);
}

std::optional<std::uint32_t> parse_state_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::parse_uint<std::uint32_t>(text);
}

}  // namespace

std::optional<FsmStateRow> next_state_row(base::JsonObject::const_iterator& it, base::JsonObject::const_iterator end,
                                          const base::Json& tables) {
  if (it == end) return std::nullopt;
  const base::JsonMember& member = *it++;
  const auto id = parse_state_id(member.key);
  if (!id) broken_table("the id is not a 32-bit number", member.key);

  FsmStateRow row;
  row.id = *id;
  const base::Json* callbacks = tables.find("callbacks");
  const base::Json* entry =
      callbacks != nullptr && callbacks->is_object() ? callbacks->find(std::to_string(*id)) : nullptr;

  const base::Json* cond = member.value.find("cond");
  if (cond == nullptr || !cond->is_object()) broken_table("no \"cond\" object", member.key);
  for (const base::JsonMember& event : *cond->as_object()) {
    const auto target = event.value.as_u64();
    if (!target || *target > UINT32_MAX) broken_table("a target is not a 32-bit unsigned integer", member.key);
    row.cond[event.key] = static_cast<std::uint32_t>(*target);
  }
  const base::Json* name = member.value.find("name");
  if (name == nullptr || !name->is_string()) broken_table("no \"name\" text", member.key);
  row.name = *name->as_string();
  row.definition = member.value;
  if (entry != nullptr && entry->is_object()) {
    if (const base::Json* enter = entry->find("on_enter"); enter != nullptr && enter->is_string()) {
      row.on_enter = *enter->as_string();
    }
    if (const base::Json* exit = entry->find("on_exit"); exit != nullptr && exit->is_string()) {
      row.on_exit = *exit->as_string();
    }
  }
  return row;
}

UpperResult fire_upper_event(const base::Json& table, std::int32_t state, std::string_view event,
                             const UpperBodyChecks& hero) {
  const bool stop = event == "stop";
  if (!stop && hero.events_blocked && hero.events_blocked()) return false;

  const base::Json* row = table.find(std::to_string(state));
  const base::Json* cond = row != nullptr ? row->find("cond") : nullptr;
  const base::Json* target_value = cond != nullptr ? cond->find(event) : nullptr;
  const auto target = target_value != nullptr ? target_value->as_i64() : std::nullopt;
  if (!target) {
    return host_error(HostError::Kind::StateMachine, fmt::format("unknown upper condition {}/{}", state, event));
  }
  if (*target == -1 || *target == 0xFFFFFFFF) return false;  // known, does nothing
  const auto to = static_cast<std::uint32_t>(*target);

  if (!stop && hero.may_enter) {
    const UpperEnterCheck check = hero.may_enter(to);
    if (std::holds_alternative<UpperRefused>(check)) return false;
    if (const auto* result = std::get_if<UpperResult>(&check)) return *result;
  }
  if (hero.exit_and_enter) {
    if (auto result = hero.exit_and_enter(static_cast<std::uint32_t>(state), to)) return *result;
  }
  return hero.transition ? hero.transition(to) : UpperResult(true);
}

}  // namespace zarvok::app
