#include "engine/asset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zarvok::engine {
namespace {

struct Picture {
  std::string name;
};

TEST(Assets, StrongHandlesKeepAnAssetAndWeakOnesDoNot) {
  Assets<Picture> store;
  Handle<Picture> a = store.add(Picture{"a"});
  Handle<Picture> b = store.add(Picture{"b"});
  Handle<Picture> weak_a = a.weak();
  EXPECT_TRUE(a.is_strong());
  EXPECT_FALSE(weak_a.is_strong());
  EXPECT_EQ(weak_a, a);
  EXPECT_EQ(store.get(weak_a)->name, "a");

  {
    Handle<Picture> copy = a;  // a second strong handle
    a = Handle<Picture>();
    EXPECT_EQ(store.remove_unused(), 0u);
    EXPECT_EQ(store.get(weak_a)->name, "a");
    // A strong handle can be had again from a weak one while a strong one lives.
    auto again = store.strong_handle(weak_a.id());
    ASSERT_TRUE(again.has_value());
    copy = Handle<Picture>();
    EXPECT_EQ(store.remove_unused(), 0u);
  }
  // The last strong handle of a went with `again`; the asset goes at the next collection, not before.
  EXPECT_EQ(store.len(), 2u);
  EXPECT_EQ(store.remove_unused(), 1u);
  EXPECT_EQ(store.len(), 1u);
  EXPECT_EQ(store.get(weak_a), nullptr);
  EXPECT_FALSE(store.strong_handle(weak_a.id()).has_value());

  // The freed slot is reused under a new generation: the old weak handle still finds nothing.
  Handle<Picture> c = store.add(Picture{"c"});
  EXPECT_EQ(c.id().index, weak_a.id().index);
  EXPECT_NE(c, weak_a);
  EXPECT_EQ(store.get(weak_a), nullptr);
  EXPECT_EQ(store.get(c)->name, "c");

  // Removing drops the asset at once, whatever handles remain.
  EXPECT_TRUE(store.remove(b.id()));
  EXPECT_FALSE(store.remove(b.id()));
  EXPECT_EQ(store.get(b), nullptr);
  b = Handle<Picture>();
  EXPECT_EQ(store.remove_unused(), 0u);
  EXPECT_EQ(store.get(c)->name, "c");
  EXPECT_EQ(store.len(), 1u);
}

TEST(Assets, HandlesDroppedOnAnotherThreadAreCollectedInTheApp) {
  App app;
  add_asset<Picture>(app);
  Handle<Picture> h = app.world().get_resource<Assets<Picture>>()->add(Picture{"far"});
  AssetId id = h.id();
  app.update();
  EXPECT_TRUE(app.world().get_resource<Assets<Picture>>()->contains(id));
  std::thread([h = std::move(h)]() mutable { h = Handle<Picture>(); }).join();
  app.update();
  EXPECT_FALSE(app.world().get_resource<Assets<Picture>>()->contains(id));
}

}  // namespace
}  // namespace zarvok::engine
