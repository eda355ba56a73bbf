// Small services that live outside the records of their callers: two diagnostic switches, the spawn sounds of
// the class templates, and the click test of the in-match quick-message buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.hpp"

namespace zarvok::app {

// ZARVOK_DUMP_CRACK is exactly "1"; read once.
bool dump_crack_enabled();
// ZARVOK_KEEP_PARKED is set, whatever its value; read once.
bool keep_parked_enabled();

// A cursor over the template rows of a class table: the members of its "templates" object, in order.
class SpawnSfxCursor {
 public:
  SpawnSfxCursor() = default;
  explicit SpawnSfxCursor(const base::Json& table);
  bool empty() const { return next_ >= rows_.size(); }

 private:
  friend std::optional<std::uint64_t> next_spawn_sfx(SpawnSfxCursor& cursor);
  std::vector<const base::Json*> rows_;
  std::size_t next_ = 0;
};

// The next non-zero "spawn_sfx" of the rows, written as a plain unsigned whole number that fits 64 bits; rows
// without one are skipped. None when the rows are used up.
std::optional<std::uint64_t> next_spawn_sfx(SpawnSfxCursor& cursor);

// The quick-message part of the in-match HUD: two containers and two buttons.
template <class Node>
struct QuickMessageNodes {
  Node first_container;
  Node second_container;
  Node first_button;
  Node second_button;
};

struct QuickMessageHit {
  bool hit_handled = false;
  bool hit_send = false;
  friend bool operator==(const QuickMessageHit&, const QuickMessageHit&) = default;
};

// A touch on a visible quick-message button is handled while both containers show, and sends on event kind 2.
template <class Node, class IsVisible>
QuickMessageHit quick_message_hit(const QuickMessageNodes<Node>& nodes, const Node& touched, int event_kind,
                                  IsVisible&& visible) {
  const bool both_shown = visible(nodes.first_container) && visible(nodes.second_container);
  if ((touched == nodes.first_button && visible(nodes.first_button)) ||
      (touched == nodes.second_button && visible(nodes.second_button))) {
    return {both_shown, both_shown && event_kind == 2};
  }
  return {};
}

}  // namespace zarvok::app
