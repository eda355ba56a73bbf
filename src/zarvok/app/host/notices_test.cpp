#include "zarvok/app/host/notices.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace zarvok::app {
namespace {

// A small node tree standing in for the UI kit: layouts are described by the node paths they hold and the length
// of their "AnimSpawn" timeline in frames.
struct FakeNode {
  std::string layout;
  std::string text;
  bool visible = true;
  bool adjusting_shown = false;
  int timeline_starts = 0;
  FakeNode* parent = nullptr;
  std::vector<FakeNode*> children;
};

struct FakeNoticeUi {
  using Node = std::shared_ptr<FakeNode>;
  using LayoutSettings = int;
  struct Context {};
  struct Loaded {
    Node root;
    std::vector<std::string> missing_includes;
  };
  struct LayoutSpec {
    std::set<std::string> paths;
    float anim_frames = 60;
    std::vector<std::string> missing_includes;
  };
  std::map<std::string, LayoutSpec> layouts;
  std::vector<std::string> loads;

  std::expected<Loaded, std::string> load_csb_layout(const LayoutSettings&, std::string_view name) {
    loads.emplace_back(name);
    const auto it = layouts.find(std::string(name));
    if (it == layouts.end()) return std::unexpected(std::string(name) + ": not found");
    auto root = std::make_shared<FakeNode>();
    root->layout = name;
    return Loaded{root, it->second.missing_includes};
  }
  std::expected<Node, std::string> load_translated_layout(Context&, std::string_view name, const LayoutSettings& s) {
    auto loaded = load_csb_layout(s, name);
    if (!loaded) return std::unexpected(loaded.error());
    return loaded->root;
  }
  std::optional<Node> find_path(const Node& root, std::string_view path) {
    const auto& paths = layouts.at(root->layout).paths;
    for (const std::string& p : paths) {
      if (p == path || p.ends_with("/" + std::string(path))) return root;  // nodes stand for their layout here
    }
    return std::nullopt;
  }
  std::optional<float> timeline_frames(const Node& root, std::string_view name) {
    if (name != "AnimSpawn") return std::nullopt;
    return layouts.at(root->layout).anim_frames;
  }
  Node new_node(std::string_view, int) { return std::make_shared<FakeNode>(); }
  Node clone_node(const Node& node) { return std::make_shared<FakeNode>(*node); }
  void add_child(const Node& parent, const Node& child) {
    child->parent = parent.get();
    parent->children.push_back(child.get());
  }
  void remove_from_parent(const Node& node) {
    if (node->parent != nullptr) std::erase(node->parent->children, node.get());
    node->parent = nullptr;
  }
  void set_visible(const Node& node, bool visible) { node->visible = visible; }
  void play_timeline(const Node& node, std::string_view) { ++node->timeline_starts; }
  void show_text(Context&, const Node& node, const std::string& text) { node->text = text; }
  bool show_land_time(Context&, const Node& node, const std::string& text, bool adjusting) {
    node->text = text;
    node->adjusting_shown = adjusting;
    return true;
  }
};

class NoticeQueueTest : public ::testing::Test {
 protected:
  NoticeQueueTest() {
    const std::set<std::string> text_paths = {"Frame/Text", "Frame/ImageBG/Image"};
    ui.layouts["message_outside.csb"] = {text_paths, 60, {}};
    ui.layouts["message_main.csb"] = {text_paths, 120, {}};
    ui.layouts["message_cricle_adjust.csb"] = {
        {"PanelMessage/Panel_2/TextLandTime", "TextLandTime/PanelPosition/NodeBegin",
         "TextLandTime/PanelPosition/NodeAdjusting"},
        90,
        {}};
  }
  NoticeQueue<FakeNoticeUi> make(std::string_view layout = kOutsideLayout) {
    auto queue = load_message_layout(ui, 0, layout);
    EXPECT_TRUE(queue) << (queue ? "" : queue.error().text());
    return std::move(*queue);
  }
  FakeNoticeUi ui;
  FakeNoticeUi::Context context;
};

TEST_F(NoticeQueueTest, BurstKeepsThirteenAndSpacesThem) {
  auto q = make();
  EXPECT_FLOAT_EQ(q.display_time, 1.0f);
  for (int i = 0; i < 15; ++i) push_text_notice(ui, q, "n" + std::to_string(i), 0.0f, context);
  ASSERT_TRUE(q.current_node);
  EXPECT_EQ((*q.current_node)->text, "n0");  // shown in the same frame
  ASSERT_EQ(q.waiting.size(), kNoticeQueueLimit);
  EXPECT_EQ(std::get<Notice::Text>(q.waiting.front().value).text, "n2");  // n1, the oldest waiting, was dropped

  expire_notices(ui, q, 0.05f, context);
  EXPECT_EQ((*q.current_node)->text, "n0");
  expire_notices(ui, q, 0.1f, context);
  EXPECT_EQ((*q.current_node)->text, "n2");  // replaces the text and restarts the end time
  EXPECT_FLOAT_EQ(q.end_time, 1.1f);
  EXPECT_EQ((*q.current_node)->timeline_starts, 2);
  EXPECT_EQ(q.container->children.size(), 1u);
}

TEST_F(NoticeQueueTest, ShortAnimationSetsTheSpacing) {
  ui.layouts["message_outside.csb"].anim_frames = 3;  // 0.05 s
  auto q = make();
  push_text_notice(ui, q, "a", 0.0f, context);
  push_text_notice(ui, q, "b", 0.0f, context);
  EXPECT_FLOAT_EQ(q.next_show_time, 0.05f);
  expire_notices(ui, q, 0.05f, context);
  EXPECT_EQ((*q.current_node)->text, "b");
}

TEST_F(NoticeQueueTest, LoneNoticeEndsWithItsAnimation) {
  auto q = make();
  push_text_notice(ui, q, "only", 2.0f, context);
  expire_notices(ui, q, 2.5f, context);
  EXPECT_TRUE(q.on_screen);
  expire_notices(ui, q, 3.0f, context);
  EXPECT_FALSE(q.on_screen);
  EXPECT_FALSE(q.current_node);
  EXPECT_TRUE(q.container->children.empty());
  // An idle queue shows the next push at once.
  push_text_notice(ui, q, "again", 10.0f, context);
  EXPECT_EQ((*q.current_node)->text, "again");
}

TEST_F(NoticeQueueTest, LayoutSwitchKeepsTheNodeOnScreen) {
  auto q = make();
  push_text_notice(ui, q, "outside", 0.0f, context);
  const FakeNode* old_node = q.current_node->get();
  ui.loads.clear();
  ASSERT_TRUE(switch_message_layout(ui, q, kOutsideLayout));
  EXPECT_TRUE(ui.loads.empty());  // the layout in force: nothing loaded
  ASSERT_TRUE(switch_message_layout(ui, q, kMatchLayout));
  EXPECT_EQ(q.layout_name, kMatchLayout);
  EXPECT_FLOAT_EQ(q.display_time, 2.0f);

  push_text_notice(ui, q, "in match", 0.5f, context);  // waits for its turn
  expire_notices(ui, q, 0.5f, context);
  ASSERT_EQ(q.kept_nodes.size(), 1u);
  EXPECT_EQ(q.kept_nodes[0].node.get(), old_node);
  EXPECT_FLOAT_EQ(q.kept_nodes[0].end_time, 1.0f);
  EXPECT_NE(q.current_node->get(), old_node);
  EXPECT_EQ(q.node_layout_name, kMatchLayout);
  EXPECT_EQ(q.container->children.size(), 2u);
  expire_notices(ui, q, 1.0f, context);
  EXPECT_TRUE(q.kept_nodes.empty());
  EXPECT_EQ(q.container->children.size(), 1u);

  ui.layouts.erase("message_outside.csb");
  EXPECT_EQ(switch_message_layout(ui, q, kOutsideLayout).error(),
            (HostError{HostError::Kind::Layout, "message_outside.csb: not found"}));
  EXPECT_EQ(q.layout_name, kMatchLayout);
}

TEST_F(NoticeQueueTest, LandTimeNotices) {
  auto q = make(kMatchLayout);
  ASSERT_TRUE(push_land_time_notice(ui, q, "zona fecha", kZoneAdjustingMessage, 0.0f, context));
  ASSERT_TRUE(q.land_time_node);
  EXPECT_TRUE((*q.land_time_node)->visible);
  EXPECT_TRUE((*q.land_time_node)->adjusting_shown);
  EXPECT_FLOAT_EQ(q.next_show_time, 0.1f);
  ASSERT_TRUE(push_land_time_notice(ui, q, "zona abre", 7, 0.0f, context));
  expire_notices(ui, q, 0.1f, context);
  EXPECT_FALSE((*q.land_time_node)->adjusting_shown);
  EXPECT_EQ(ui.loads.size(), 2u);  // the message layout and the land-time layout once
}

TEST_F(NoticeQueueTest, LayoutErrors) {
  struct Case {
    FakeNoticeUi::LayoutSpec spec;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"Frame/Text", "Frame/ImageBG/Image"}, 60, {"a.csb", "b.csb"}},
       "message_main.csb: missing includes a.csb, b.csb"},
      {{{"Frame/ImageBG/Image"}, 60, {}}, "message_main.csb: missing Frame/Text"},
      {{{"Frame/Text"}, 60, {}}, "message_main.csb: missing Frame/ImageBG/Image"},
      {{{"Frame/Text", "Frame/ImageBG/Image"}, 0, {}}, "message_main.csb: missing AnimSpawn"},
  };
  for (const Case& c : cases) {
    ui.layouts["message_main.csb"] = c.spec;
    auto q = load_message_layout(ui, 0, kMatchLayout);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), (HostError{HostError::Kind::Layout, c.error}));
  }

  auto q = make();
  ui.layouts["message_cricle_adjust.csb"].paths = {"PanelMessage/Panel_2/TextLandTime",
                                                   "TextLandTime/PanelPosition/NodeBegin"};
  EXPECT_EQ(push_land_time_notice(ui, q, "x", 1, 0.0f, context).error(),
            (HostError{HostError::Kind::Layout,
                       "message_cricle_adjust.csb: TextLandTime has no PanelPosition/NodeAdjusting"}));
  EXPECT_TRUE(q.waiting.empty());
  EXPECT_FALSE(q.land_time_node);
}

}  // namespace
}  // namespace zarvok::app
