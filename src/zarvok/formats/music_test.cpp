#include "zarvok/formats/music.hpp"

#include <gtest/gtest.h>

namespace zarvok::formats {
namespace {

// An axis-aligned square region on the ground, [x0, x1] x [z0, z1].
MusicRegion square(std::string name, std::string music, float x0, float z0, float x1, float z1) {
  MusicRegion r;
  r.region_name = std::move(name);
  r.music_path = std::move(music);
  r.polygon = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}};
  r.min = {x0, 0, z0};
  r.max = {x1, 0, z1};
  return r;
}

// Calls the tracker until it evaluates (every tenth call), returning what that evaluation reported.
std::optional<MusicRegionChange> evaluate(const SceneMusic& m, MusicRegionTracker& t, std::array<float, 3> p) {
  while (t.calls % 10 != 0) EXPECT_EQ(track_music_region(m, t, p), std::nullopt);
  return track_music_region(m, t, p);
}

TEST(MusicTest, EvaluatesEveryTenthCallAfterEnoughMovement) {
  SceneMusic m;
  m.level_regions = {{square("plaza", "m/plaza", 0, 0, 100, 100)}};
  MusicRegionTracker t;
  EXPECT_EQ(track_music_region(m, t, {50, 0, 50}), (MusicRegionChange{"plaza", true}));
  for (int call = 2; call <= 10; ++call) EXPECT_EQ(track_music_region(m, t, {500, 0, 500}), std::nullopt);
  // Call 11 evaluates: the player has left every region.
  EXPECT_EQ(track_music_region(m, t, {500, 0, 500}), (MusicRegionChange{"", false}));
  // Staying outside reports nothing more.
  EXPECT_EQ(evaluate(m, t, {600, 0, 600}), std::nullopt);
  // A move of 6 units is too small to look again; 7 units is enough.
  m.level_regions[0].push_back(square("near", "", 590, 590, 700, 700));
  EXPECT_EQ(evaluate(m, t, {606, 0, 600}), std::nullopt);
  EXPECT_EQ(evaluate(m, t, {607, 0, 600}), (MusicRegionChange{"near", true}));
}

TEST(MusicTest, LevelsWithMusicStopTheSearch) {
  SceneMusic m;
  m.level_regions = {{square("outer", "", 0, 0, 100, 100)}, {square("inner", "m/inner", 40, 40, 60, 60)}};
  MusicRegionTracker t;
  EXPECT_EQ(track_music_region(m, t, {50, 0, 50}), (MusicRegionChange{"inner", true}));

  m.level_regions[0][0].music_path = "m/outer";
  MusicRegionTracker t2;
  EXPECT_EQ(track_music_region(m, t2, {50, 0, 50}), (MusicRegionChange{"outer", true}));
  EXPECT_FALSE(t2.level_memory[1].found);  // level 1 was not looked at
}

TEST(MusicTest, RegionTestUsesBoxAndHalfOpenEdges) {
  const MusicRegion r = square("s", "", 0, 0, 10, 10);
  struct Case {
    float x, z;
    bool inside;
  };
  const Case cases[] = {
      {5, 5, true},   {-0.01f, 5, false}, {10.01f, 5, false},
      {5, 0, true},    // on the lower edge: the vertex at that height counts for the edge it is the lower end of
      {5, 10, false},  // on the upper edge: outside by the half-open rule, though inside the box
      {0, 5, true},    // on the left edge: only the right edge lies beyond it
      {10, 5, false},  // right edge: no crossing to its right
  };
  for (const Case& c : cases) EXPECT_EQ(music_region_holds(r, c.x, c.z), c.inside) << c.x << "," << c.z;

  MusicRegion triangle;
  triangle.polygon = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  triangle.min = {0, 0, 0};
  triangle.max = {10, 0, 10};
  EXPECT_TRUE(music_region_holds(triangle, 2, 2));
  EXPECT_FALSE(music_region_holds(triangle, 8, 8));  // in the box, outside the polygon
  triangle.polygon.pop_back();
  EXPECT_FALSE(music_region_holds(triangle, 2, 2));  // two points never hold anything
}

TEST(MusicTest, MemoryFollowsTheLevelList) {
  SceneMusic m;
  m.level_regions = {{square("a", "", 0, 0, 10, 10), square("b", "", 20, 0, 30, 10)}, {}, {}};
  MusicRegionTracker t;
  EXPECT_EQ(track_music_region(m, t, {25, 0, 5}), (MusicRegionChange{"b", true}));
  EXPECT_EQ(t.level_memory.size(), 3u);
  EXPECT_TRUE(t.level_memory[0].found);
  EXPECT_EQ(t.level_memory[0].region, 1u);

  // The list shrinks: memory is cut, and a remembered index past the level's regions is ignored.
  m.level_regions = {{square("a", "", 0, 0, 10, 10)}};
  EXPECT_EQ(evaluate(m, t, {5, 0, 5}), (MusicRegionChange{"a", true}));
  EXPECT_EQ(t.level_memory.size(), 1u);
  EXPECT_EQ(t.level_memory[0].region, 0u);
}

TEST(MusicTest, RememberedRegionWinsOverAnEarlierOverlappingOne) {
  SceneMusic m;
  m.level_regions = {{square("first", "", 0, 0, 100, 100), square("second", "", 50, 0, 150, 100)}};
  MusicRegionTracker t;
  EXPECT_EQ(track_music_region(m, t, {120, 0, 50}), (MusicRegionChange{"second", true}));
  // Both regions hold (75, 50); the remembered one is tested first, so nothing changes.
  EXPECT_EQ(evaluate(m, t, {75, 0, 50}), std::nullopt);
  EXPECT_EQ(t.current_name, "second");
}

}  // namespace
}  // namespace zarvok::formats
