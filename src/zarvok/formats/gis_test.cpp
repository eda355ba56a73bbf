#include "zarvok/formats/gis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

BoneBind bind(float k) { return {0, 0, 0, 1, k, 2 * k, 3 * k, 1, 1, 1}; }

// A clip with one animated track "root" (positions along x) over the key times 0, 500 and 1000 ms.
GisClip walk() {
  GisClip c;
  c.name = "walk";
  c.track_names = {"root", "spine"};
  c.times_ms = {0, 500, 1000};
  GisTrack root;
  root.flags = {1, 1, 0, 0};
  root.positions = {0, 0, 0, 1, 0, 0, 4, 0, 0};
  root.rotations = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  GisTrack spine;
  spine.positions = {5, 6, 7};
  c.tracks = {root, spine};
  return c;
}

TEST(GisTest, ReadsContainerWithClips) {
  GisFile f;
  f.bone_names = {"root", "spine", "root"};
  f.binds = {bind(1), bind(2), bind(3)};
  GisClip second = walk();
  second.name = "run";
  second.frame_rate = 999;
  second.looping = 0;
  f.clips = {walk(), second};
  f.trailing = {9, 9, 9};
  auto g = read_gis(write_gis(f));
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->bone_names, (std::vector<std::string>{"root", "spine", "root"}));
  EXPECT_EQ(g->bones.size(), 2u);
  EXPECT_EQ(g->bones.at("root"), bind(3));  // the later record wins
  EXPECT_EQ(g->clip_names, (std::vector<std::string>{"walk", "run"}));
  ASSERT_EQ(g->clips.size(), 2u);
  EXPECT_FALSE(g->directory_only);
  const AnimClip& w = g->clips[0];
  EXPECT_EQ(w.frames_per_second, 30.0f);
  EXPECT_TRUE(w.looping);
  EXPECT_EQ(w.duration, 1.0f);
  EXPECT_EQ(w.tracks.at("root").key_times(), (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(w.tracks.at("root").times, w.tracks.at("spine").times);  // one shared list
  EXPECT_EQ(w.tracks.at("spine").positions, (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(g->clips[1].frames_per_second, 999.0f);
  EXPECT_FALSE(g->clips[1].looping);
}

TEST(GisTest, DirectoryOnlyContainersAndTheFirstClipProbe) {
  GisFile f;
  f.bone_names = {"a"};
  f.binds = {bind(1)};
  f.directory_flag = 1;
  f.directory_names = {"idle", "walk", "run"};
  const Bytes bytes = write_gis(f);
  auto g = read_gis(bytes);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_TRUE(g->directory_only);
  EXPECT_EQ(g->clip_names, (std::vector<std::string>{"idle", "walk", "run"}));
  EXPECT_TRUE(g->clips.empty());
  // The probe needs only 86 + 72 x bones bytes.
  auto first = gis_first_clip_name(std::span(bytes).first(86 + 72));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, "idle");

  f.directory_record_size = 1139;
  EXPECT_EQ(read_gis(write_gis(f)).error().message, "gis: unsupported directory record");
  EXPECT_EQ(gis_first_clip_name(write_gis(f)).error().message, "gis: unsupported directory record");
  f.directory_names.clear();
  EXPECT_EQ(read_gis(write_gis(f)).error().message, "gis: unsupported directory record");
  auto none = gis_first_clip_name(write_gis(f));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  GisFile inline_clips;
  inline_clips.clips = {walk()};
  const Bytes b = write_gis(inline_clips);
  EXPECT_EQ(*gis_first_clip_name(std::span(b).first(86)), "walk");
}

TEST(GisTest, ContainerLimits) {
  GisFile f;
  f.bone_names.assign(4095, "b");
  f.binds.assign(4095, bind(0));
  EXPECT_TRUE(read_gis(write_gis(f)));
  f.bone_count = 4096;
  EXPECT_EQ(read_gis(write_gis(f)).error().message, "gis: bad bone count");
  GisFile empty;
  auto e = read_gis(write_gis(empty));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->bone_names.empty() && e->bones.empty() && e->clips.empty());

  const Bytes b = write_gis(empty);
  EXPECT_EQ(read_gis(std::span(b).first(13)).error().message, "gis: not a container");
  GisFile v = empty;
  v.version = 0x03060001;
  EXPECT_EQ(read_gis(write_gis(v)).error().message, "gis: unsupported container version");
  // Bind records cut short: the reader's message at the record's offset.
  GisFile cut;
  cut.bone_names = {"a", "b"};
  cut.binds = {bind(1)};
  EXPECT_EQ(read_gis(write_gis(cut)).error().message, fmt::format("gis: truncated at {}", 14 + 64 + 40));
}

TEST(GisTest, ClipRecordsFailWithTheirMessages) {
  struct Case {
    std::string what;
    GisClip clip;
    std::string error;
  };
  std::vector<Case> cases;
  auto with = [&](std::string what, auto change, std::string error) {
    GisClip c = walk();
    change(c);
    cases.push_back({std::move(what), std::move(c), std::move(error)});
  };
  with(
      "no tracks", [](GisClip& c) { c.track_count = 0; }, "gis: bad bone count");
  with(
      "4096 tracks", [](GisClip& c) { c.track_count = 4096; }, "gis: bad bone count");
  with(
      "seven", [](GisClip& c) { c.seven = 6; }, "gis: unsupported clip flags");
  with(
      "zero", [](GisClip& c) { c.zero = 1; }, "gis: unsupported clip flags");
  with(
      "half flags", [](GisClip& c) { c.half_flags = 8; }, "gis: unsupported clip flags");
  with(
      "no keys", [](GisClip& c) { c.times_ms.clear(); }, "gis: clip without keys");
  with(
      "nan key", [](GisClip& c) { c.times_ms[1] = NAN; }, "gis: bad key time");
  with(
      "inf own key",
      [](GisClip& c) {
        c.per_track_times = 1;
        c.tracks[1].own_times_ms = std::vector<float>{INFINITY};
      },
      "gis: bad key time");
  with(
      "track flag",
      [](GisClip& c) {
        c.tracks[1].flags = {2, 0, 0, 0};
      },
      "gis: unsupported track flags");
  with(
      "fourth flag",
      [](GisClip& c) {
        c.tracks[1].flags = {0, 0, 0, 1};
      },
      "gis: unsupported track flags");
  with(
      "nan position", [](GisClip& c) { c.tracks[1].positions[2] = NAN; }, "gis: bad position or rotation");
  with(
      "inf rotation", [](GisClip& c) { c.tracks[0].rotations[5] = -INFINITY; }, "gis: bad position or rotation");
  with(
      "pivot", [](GisClip& c) { c.pivot = 1; }, "gis: pivot tracks are not supported");
  for (const Case& c : cases) {
    auto clip = read_gis_clip(write_gis_clip(c.clip));
    ASSERT_FALSE(clip) << c.what;
    EXPECT_EQ(clip.error().message, c.error) << c.what;
  }
  // Scales are taken as they are, even when not finite.
  GisClip scales = walk();
  scales.tracks[1].scales[0] = NAN;
  EXPECT_TRUE(read_gis_clip(write_gis_clip(scales)));

  Bytes extra = write_gis_clip(walk());
  EXPECT_TRUE(read_gis_clip(extra));
  extra.push_back(0);
  EXPECT_EQ(read_gis_clip(extra).error().message, "gis: trailing bytes");
}

TEST(GisTest, FrameRatesDuplicateTracksAndPerTrackTimes) {
  for (auto [rate, fps] : {std::pair{0u, 30.0f}, {1000u, 30.0f}, {999u, 999.0f}, {1u, 1.0f}}) {
    GisClip c = walk();
    c.frame_rate = rate;
    EXPECT_EQ(read_gis_clip(write_gis_clip(c))->frames_per_second, fps) << rate;
  }
  GisClip dup = walk();
  dup.track_names = {"bone", "bone"};
  auto d = read_gis_clip(write_gis_clip(dup));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->tracks.size(), 1u);
  EXPECT_EQ(d->tracks.at("bone").positions, (std::vector<float>{5, 6, 7}));  // the later track

  // With per-track times, track 0 still uses the shared list; later tracks carry their own (even empty).
  GisClip per = walk();
  per.per_track_times = 1;
  per.track_names = {"a", "b", "c"};
  GisTrack b;
  b.own_times_ms = std::vector<float>{2000, 3000};
  b.flags = {1, 0, 0, 0};
  b.positions = {0, 0, 0, 1, 1, 1};
  GisTrack c;
  c.own_times_ms = std::vector<float>{};
  per.tracks = {per.tracks[0], b, c};
  auto p = read_gis_clip(write_gis_clip(per));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->tracks.at("a").key_times().size(), 3u);
  EXPECT_EQ(p->tracks.at("b").key_times(), (std::vector<float>{2, 3}));
  EXPECT_TRUE(p->tracks.at("c").key_times().empty());
  EXPECT_EQ(p->duration, 3.0f);
}

TEST(GisTest, HalfFlagsSelectChannels) {
  GisClip c = walk();
  c.half_flags = 1;  // positions only
  c.tracks[0].positions = {0.5f, -2, 0, 1, 0, 0, 65504, 0, 0};
  auto clip = read_gis_clip(write_gis_clip(c));
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->tracks.at("root").positions, c.tracks[0].positions);
  EXPECT_EQ(clip->tracks.at("root").rotations, c.tracks[0].rotations);
  // The byte size follows the flags: 2 bytes per position, 4 per rotation and scale.
  EXPECT_EQ(write_gis_clip(c).size(), write_gis_clip(walk()).size() - 2 * (9 + 3));
}

TEST(GisTest, SamplingInterpolatesBetweenKeys) {
  ClipTrack t;
  t.times = make_key_times({0, 0.5f, 1});
  t.positions = {0, 0, 0, 1, 0, 0, 4, 0, 0};
  t.rotations = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0};
  t.scales = {2, 2, 2};
  struct Case {
    float time;
    float x;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {0.25f, 0.5f}, {0.5f, 1}, {0.75f, 2.5f}, {1, 4}, {7, 4}};
  for (const Case& c : cases) {
    std::array<float, 3> p{9, 9, 9}, s{9, 9, 9};
    std::array<float, 4> q{9, 9, 9, 9};
    sample_track(t, c.time, p, q, s);
    EXPECT_FLOAT_EQ(p[0], c.x) << c.time;
    EXPECT_EQ(s, (std::array<float, 3>{2, 2, 2}));  // constant channel
  }
  std::array<float, 3> p{}, s{};
  std::array<float, 4> q{};
  sample_track(t, 0.75f, p, q, s);
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(q[1], 0, 1e-6f);
  EXPECT_NEAR(q[2], h, 1e-6f);
  EXPECT_NEAR(q[3], h, 1e-6f);

  // q and -q are the same rotation: interpolation stays on q instead of passing through zero.
  ClipTrack flip;
  flip.times = make_key_times({0, 1});
  flip.rotations = {0, 0, 0, 1, 0, 0, 0, -1};
  sample_track(flip, 0.5f, p, q, s);
  EXPECT_EQ(q, (std::array<float, 4>{0, 0, 0, 1}));

  // Channels without a key's worth of values leave the outputs alone.
  ClipTrack empty;
  std::array<float, 3> untouched{7, 7, 7};
  sample_track(empty, 0.5f, untouched, q, untouched);
  EXPECT_EQ(untouched, (std::array<float, 3>{7, 7, 7}));

  AnimClip clip;
  clip.tracks["root"] = t;
  std::array<float, 3> rp{};
  sample_named_track(clip, "root", 1, rp, q, s);
  EXPECT_EQ(rp[0], 4.0f);
  std::array<float, 3> other{3, 3, 3};
  sample_named_track(clip, "missing", 1, other, q, s);
  EXPECT_EQ(other[0], 3.0f);
}

TEST(GisTest, LookupsAreMemoisedPerNamesList) {
  GisFile f;
  f.bone_names = {"root", "spine"};
  f.binds = {bind(1), bind(2)};
  f.clips = {walk()};
  auto g = read_gis(write_gis(f));
  ASSERT_TRUE(g);
  auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"spine", "hand", "root"});
  std::shared_ptr<const std::vector<std::optional<BoneBind>>> results[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = bone_binds_for(*g, names); });
  for (auto& t : threads) t.join();
  for (auto& r : results) EXPECT_EQ(r, results[0]);  // built once, shared
  EXPECT_EQ((*results[0])[0], bind(2));
  EXPECT_EQ((*results[0])[1], std::nullopt);
  EXPECT_EQ((*results[0])[2], bind(1));
  // An equal list with another identity is a different key.
  auto same = std::make_shared<const std::vector<std::string>>(*names);
  EXPECT_NE(bone_binds_for(*g, same), results[0]);

  const AnimClip& clip = g->clips[0];
  auto tracks = clip_tracks_for(clip, names);
  EXPECT_EQ(tracks, clip_tracks_for(clip, names));
  EXPECT_EQ((*tracks)[0], &clip.tracks.at("spine"));
  EXPECT_EQ((*tracks)[1], nullptr);
  // Tracks stay where they are when the container moves.
  GisContainer moved = std::move(*g);
  EXPECT_EQ((*clip_tracks_for(moved.clips[0], names))[2], (*tracks)[2]);
}

TEST(GisTest, BoneMatrixIsTranslationRotationScale) {
  const float h = std::sqrt(0.5f);
  const float t[3] = {1, 2, 3}, q[4] = {0, 0, h, h}, s[3] = {2, 3, 4};  // a quarter turn about z
  const auto m = bone_matrix(t, q, s);
  const std::array<float, 16> want = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
}

}  // namespace
}  // namespace zarvok::formats
