// The notice queue: short toasts near the top of the screen, each shown for the length of its layout's "AnimSpawn"
// animation. Any feature may push at any time of the frame; at most 13 wait (the oldest goes first), queued
// notices appear at least 0.1 s apart, and finished notice nodes are removed once per frame.
//
// The queue is written against the UI kit's operations, given as `Ui` (see FakeNoticeUi in the tests for the
// exact set): node handles, layout loading, node lookup, timelines, and the drawing half of showing a notice
// (translation into the interface language and text layout).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/profiler.hpp"
#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

inline constexpr std::size_t kNoticeQueueLimit = 13;
inline constexpr float kNoticeSpacing = 0.1f;
inline constexpr int kNoticeContainerZOrder = 16;
inline constexpr std::uint32_t kZoneAdjustingMessage = 1302;
inline constexpr std::string_view kOutsideLayout = "message_outside.csb";
inline constexpr std::string_view kMatchLayout = "message_main.csb";
inline constexpr std::string_view kLandTimeLayout = "message_cricle_adjust.csb";

// One queued notice: a text, or a land-time notice about the safe zone.
struct Notice {
  struct Text {
    std::string text;
  };
  struct LandTime {
    std::string text;
    std::uint32_t message_id = 0;  // 1302: the zone is adjusting now; any other: the zone starts
  };
  std::variant<Text, LandTime> value;
};

template <class Ui>
struct NoticeQueue {
  using Node = typename Ui::Node;
  struct KeptNode {
    std::string layout;
    Node node;
    float end_time = 0;
  };

  std::string layout_name;       // the message layout in force
  std::string node_layout_name;  // the layout the current node was made from
  std::vector<KeptNode> kept_nodes;
  std::deque<Notice> waiting;
  bool show_pending = false;
  float next_show_time = 0;
  bool on_screen = false;
  float end_time = 0;
  Node container;
  typename Ui::LayoutSettings layout_settings;
  Node template_root;
  std::optional<Node> current_node;
  std::optional<Node> land_time_node;
  float land_time_display_time = 0;
  float display_time = 0;
};

namespace notice_detail {

// (end frame - start frame) / 60 of a timeline with a positive length.
template <class Ui>
std::optional<float> anim_spawn_seconds(Ui& ui, const typename Ui::Node& root) {
  const auto frames = ui.timeline_frames(root, "AnimSpawn");
  if (!frames || *frames <= 0) return std::nullopt;
  return *frames / 60.0f;
}

}  // namespace notice_detail

// Loads a message layout and makes an idle queue around it.
template <class Ui>
HostResult<NoticeQueue<Ui>> load_message_layout(Ui& ui, const typename Ui::LayoutSettings& settings,
                                                std::string_view layout) {
  auto loaded = ui.load_csb_layout(settings, layout);
  if (!loaded) return std::unexpected(as_host_error(HostError::Kind::Layout, std::move(loaded.error())));
  if (!loaded->missing_includes.empty()) {
    return host_error(HostError::Kind::Layout,
                      fmt::format("{}: missing includes {}", layout, fmt::join(loaded->missing_includes, ", ")));
  }
  for (std::string_view path : {"Frame/Text", "Frame/ImageBG/Image"}) {
    if (!ui.find_path(loaded->root, path)) {
      return host_error(HostError::Kind::Layout, fmt::format("{}: missing {}", layout, path));
    }
  }
  const auto seconds = notice_detail::anim_spawn_seconds(ui, loaded->root);
  if (!seconds) return host_error(HostError::Kind::Layout, fmt::format("{}: missing AnimSpawn", layout));
  NoticeQueue<Ui> queue;
  queue.layout_name = layout;
  queue.container = ui.new_node("Scene", kNoticeContainerZOrder);
  queue.layout_settings = settings;
  queue.template_root = loaded->root;
  queue.display_time = *seconds;
  return queue;
}

// Takes the new layout for the next text notices; what is on screen stays until it ends.
template <class Ui>
HostResult<void> switch_message_layout(Ui& ui, NoticeQueue<Ui>& queue, std::string_view layout) {
  if (layout == queue.layout_name) return {};
  auto loaded = load_message_layout(ui, queue.layout_settings, layout);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  queue.layout_name = std::move(loaded->layout_name);
  queue.template_root = std::move(loaded->template_root);
  queue.display_time = loaded->display_time;
  return {};
}

// Shows the oldest waiting notice.
template <class Ui>
void show_next_notice(Ui& ui, NoticeQueue<Ui>& q, float now, typename Ui::Context& context) {
  q.show_pending = false;
  if (q.waiting.empty()) return;
  Notice notice = std::move(q.waiting.front());
  q.waiting.pop_front();

  if (auto* text = std::get_if<Notice::Text>(&notice.value)) {
    if (q.current_node && q.node_layout_name != q.layout_name) {
      // The node of the old layout finishes its turn on its own.
      if (q.on_screen) {
        q.kept_nodes.push_back({q.node_layout_name, *q.current_node, q.end_time});
      } else {
        ui.remove_from_parent(*q.current_node);
      }
      q.current_node.reset();
    }
    if (!q.current_node) {
      const auto kept = std::find_if(q.kept_nodes.begin(), q.kept_nodes.end(),
                                     [&](const auto& k) { return k.layout == q.layout_name; });
      if (kept != q.kept_nodes.end()) {
        q.current_node = kept->node;
        q.kept_nodes.erase(kept);
      } else {
        q.current_node = ui.clone_node(q.template_root);
        ui.add_child(q.container, *q.current_node);
      }
      q.node_layout_name = q.layout_name;
    }
    ui.show_text(context, *q.current_node, text->text);
    ui.play_timeline(*q.current_node, "AnimSpawn");
    q.on_screen = true;
    q.end_time = now + q.display_time;
    q.show_pending = true;
    q.next_show_time = now + std::min(q.display_time, kNoticeSpacing);
    return;
  }
  const auto& land = std::get<Notice::LandTime>(notice.value);
  if (!q.land_time_node) return;
  if (!ui.show_land_time(context, *q.land_time_node, land.text, land.message_id == kZoneAdjustingMessage)) return;
  ui.set_visible(*q.land_time_node, true);
  ui.play_timeline(*q.land_time_node, "AnimSpawn");
  q.show_pending = true;
  q.next_show_time = now + std::min(q.land_time_display_time, kNoticeSpacing);
}

template <class Ui>
void push_notice(Ui& ui, NoticeQueue<Ui>& q, Notice notice, float now, typename Ui::Context& context) {
  if (q.waiting.size() >= kNoticeQueueLimit) q.waiting.pop_front();
  q.waiting.push_back(std::move(notice));
  if (!q.show_pending) show_next_notice(ui, q, now, context);
}

template <class Ui>
void push_text_notice(Ui& ui, NoticeQueue<Ui>& q, std::string text, float now, typename Ui::Context& context) {
  const std::uint64_t start = engine::profile_clock_ns();
  push_notice(ui, q, Notice{Notice::Text{std::move(text)}}, now, context);
  engine::profile_add("notice push", engine::profile_clock_ns() - start);
}

template <class Ui>
HostResult<void> push_land_time_notice(Ui& ui, NoticeQueue<Ui>& q, std::string text, std::uint32_t message_id,
                                       float now, typename Ui::Context& context) {
  if (!q.land_time_node) {
    auto root = ui.load_translated_layout(context, kLandTimeLayout, q.layout_settings);
    if (!root) return std::unexpected(as_host_error(HostError::Kind::Layout, std::move(root.error())));
    const auto label = ui.find_path(*root, "PanelMessage/Panel_2/TextLandTime");
    if (!label) return host_error(HostError::Kind::Layout, fmt::format("{}: missing TextLandTime", kLandTimeLayout));
    for (std::string_view path : {"PanelPosition/NodeBegin", "PanelPosition/NodeAdjusting"}) {
      if (!ui.find_path(*label, path)) {
        return host_error(HostError::Kind::Layout, fmt::format("{}: TextLandTime has no {}", kLandTimeLayout, path));
      }
    }
    const auto seconds = notice_detail::anim_spawn_seconds(ui, *root);
    if (!seconds) return host_error(HostError::Kind::Layout, fmt::format("{}: missing AnimSpawn", kLandTimeLayout));
    ui.set_visible(*root, false);
    ui.add_child(q.container, *root);
    q.land_time_node = *root;
    q.land_time_display_time = *seconds;
  }
  push_notice(ui, q, Notice{Notice::LandTime{std::move(text), message_id}}, now, context);
  return {};
}

// Once per frame: drops finished nodes and shows the next notice when its time has come.
template <class Ui>
void expire_notices(Ui& ui, NoticeQueue<Ui>& q, float now, typename Ui::Context& context) {
  std::erase_if(q.kept_nodes, [&](const auto& kept) {
    if (kept.end_time > now) return false;
    ui.remove_from_parent(kept.node);
    return true;
  });
  if (q.on_screen && now >= q.end_time) {
    if (q.current_node) ui.remove_from_parent(*q.current_node);
    q.current_node.reset();
    q.on_screen = false;
  }
  if (q.show_pending && now >= q.next_show_time) show_next_notice(ui, q, now, context);
}

}  // namespace zarvok::app
