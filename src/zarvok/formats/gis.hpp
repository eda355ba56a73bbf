// Skeleton and animation containers ("ZGIS"): bind poses, clips and their evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarvok/formats/reader.hpp"

namespace zarvok::formats {

// Rotation quaternion x, y, z, w (0..3), translation x, y, z (4..6), scale x, y, z (7..9).
using BoneBind = std::array<float, 10>;

// Key times in seconds, shared and immutable: tracks without their own list share the clip's one list.
using KeyTimes = std::shared_ptr<const std::vector<float>>;

inline KeyTimes make_key_times(std::vector<float> seconds) {
  return std::make_shared<const std::vector<float>>(std::move(seconds));
}

// Key times; positions 3 or 3N values, rotations 4 or 4N, scales 3 or 3N (exactly one key's worth of values is
// a constant channel).
struct ClipTrack {
  KeyTimes times = make_key_times({});
  std::vector<float> positions;
  std::vector<float> rotations;
  std::vector<float> scales;

  const std::vector<float>& key_times() const {
    static const std::vector<float> kNone;
    return times ? *times : kNone;
  }
};

// A shared list of bone names; memos key on its identity.
using BoneNames = std::shared_ptr<const std::vector<std::string>>;

// Results per names list, kept for the life of the record that owns the memo.
template <class Entry>
struct NamesMemo {
  std::mutex lock;
  std::vector<std::pair<BoneNames, std::shared_ptr<const std::vector<Entry>>>> entries;
};

struct AnimClip {
  std::string name;
  std::unordered_map<std::string, ClipTrack> tracks;
  std::unique_ptr<NamesMemo<const ClipTrack*>> track_memo = std::make_unique<NamesMemo<const ClipTrack*>>();
  float frames_per_second = 30.0f;
  float duration = 0.0f;
  bool looping = false;
};

struct GisContainer {
  std::vector<std::string> bone_names;
  std::vector<std::string> clip_names;
  std::vector<AnimClip> clips;
  std::unordered_map<std::string, BoneBind> bones;
  std::unique_ptr<NamesMemo<std::optional<BoneBind>>> bind_memo =
      std::make_unique<NamesMemo<std::optional<BoneBind>>>();
  bool directory_only = false;
};

ReadResult<GisContainer> read_gis(std::span<const std::uint8_t> bytes);
// The first clip name from the leading 86 + 72 x bones bytes of a container; none when it has no clips.
ReadResult<std::optional<std::string>> gis_first_clip_name(std::span<const std::uint8_t> bytes);
// A standalone clip file: exactly one clip record.
ReadResult<AnimClip> read_gis_clip(std::span<const std::uint8_t> bytes);
// One clip record at the reader's position; the reader is left after it.
ReadResult<AnimClip> read_clip_record(ByteReader& reader);

// Writes each output only when the track's channel holds at least one key's worth of values.
void sample_track(const ClipTrack& track, float t, std::array<float, 3>& position, std::array<float, 4>& rotation,
                  std::array<float, 3>& scale);
void sample_named_track(const AnimClip& clip, const std::string& bone, float t, std::array<float, 3>& position,
                        std::array<float, 4>& rotation, std::array<float, 3>& scale);

std::shared_ptr<const std::vector<std::optional<BoneBind>>> bone_binds_for(const GisContainer& container,
                                                                           const BoneNames& names);
std::shared_ptr<const std::vector<const ClipTrack*>> clip_tracks_for(const AnimClip& clip, const BoneNames& names);

// Column-major translation x rotation x scale; the quaternion is (x, y, z, w).
std::array<float, 16> bone_matrix(std::span<const float, 3> translation, std::span<const float, 4> rotation,
                                  std::span<const float, 3> scale);

}  // namespace zarvok::formats
