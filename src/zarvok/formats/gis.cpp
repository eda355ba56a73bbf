#include "zarvok/formats/gis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.hpp"

namespace zarvok::formats {

namespace {

constexpr std::uint32_t kVersion = 0x03060002u;
constexpr std::uint32_t kMaxBones = 4095;
constexpr std::uint32_t kDirectoryRecord = 1140;

struct Header {
  std::uint16_t clips;
  std::uint32_t bones;
};

ReadResult<Header> read_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "ZGIS", 4) != 0) return malformed("gis: not a container");
  std::uint32_t version, bones;
  std::uint16_t clips;
  std::memcpy(&version, bytes.data() + 4, 4);
  std::memcpy(&clips, bytes.data() + 8, 2);
  std::memcpy(&bones, bytes.data() + 10, 4);
  if (version != kVersion) return unsupported("gis: unsupported container version");
  if (bones > kMaxBones) return malformed("gis: bad bone count");
  return Header{clips, bones};
}

bool any_non_finite(const std::vector<float>& v) {
  return std::any_of(v.begin(), v.end(), [](float x) { return non_finite_bits(x); });
}

template <class Entry, class Build>
std::shared_ptr<const std::vector<Entry>> memoised(NamesMemo<Entry>& memo, const BoneNames& names, Build&& build) {
  std::lock_guard guard(memo.lock);
  for (const auto& [key, result] : memo.entries) {
    if (key == names) return result;
  }
  auto result = std::make_shared<const std::vector<Entry>>(build());
  memo.entries.emplace_back(names, result);
  return result;
}

}  // namespace

ReadResult<AnimClip> read_clip_record(ByteReader& r) {
  AnimClip clip;
  ZK_TRY(name, r.read_fixed_str(64));
  clip.name = std::move(*name);
  ZK_TRY_VOID(r.skip(32));
  ZK_TRY(track_count, r.read_u16());
  if (*track_count == 0 || *track_count > kMaxBones) return malformed("gis: bad bone count");
  std::vector<std::string> track_names;
  track_names.reserve(*track_count);
  for (unsigned i = 0; i < *track_count; ++i) {
    ZK_TRY(track_name, r.read_fixed_str(32));
    track_names.push_back(std::move(*track_name));
  }
  ZK_TRY(frame_rate, r.read_u32());
  ZK_TRY(looping, r.read_u8());
  ZK_TRY_VOID(r.skip(1));
  ZK_TRY(seven, r.read_u16());
  ZK_TRY(zero, r.read_u32());
  ZK_TRY(half_flags, r.read_u8());
  ZK_TRY(per_track_times, r.read_u8());
  if (*seven != 7 || *zero != 0 || *half_flags >= 8) return unsupported("gis: unsupported clip flags");
  clip.frames_per_second = (*frame_rate >= 1 && *frame_rate <= 999) ? static_cast<float>(*frame_rate) : 30.0f;
  clip.looping = *looping != 0;

  ZK_TRY(shared_list, r.read_key_times());
  if (shared_list->empty()) return malformed("gis: clip without keys");
  // One list for every track that uses it, however many tracks there are: a small file with thousands of
  // constant tracks cannot multiply its key times in memory.
  const KeyTimes shared_times = make_key_times(std::move(*shared_list));

  const bool half_pos = (*half_flags & 1) != 0, half_rot = (*half_flags & 2) != 0, half_scale = (*half_flags & 4) != 0;
  for (std::size_t j = 0; j < track_names.size(); ++j) {
    ClipTrack track;
    if (*per_track_times != 0 && j > 0) {
      ZK_TRY(own, r.read_key_times());
      track.times = make_key_times(std::move(*own));
    } else {
      track.times = shared_times;
    }
    const std::uint64_t n = track.times->size();
    ZK_TRY(flags, r.take(4));
    const std::uint8_t* f = flags->data();
    if (f[0] > 1 || f[1] > 1 || f[2] > 1 || f[3] != 0) return unsupported("gis: unsupported track flags");
    ZK_TRY(positions, r.read_f32_or_half_array(f[0] ? 3 * n : 3, half_pos));
    ZK_TRY(rotations, r.read_f32_or_half_array(f[1] ? 4 * n : 4, half_rot));
    ZK_TRY(scales, r.read_f32_or_half_array(f[2] ? 3 * n : 3, half_scale));
    if (any_non_finite(*positions) || any_non_finite(*rotations)) return malformed("gis: bad position or rotation");
    track.positions = std::move(*positions);
    track.rotations = std::move(*rotations);
    track.scales = std::move(*scales);
    if (n > 0) clip.duration = std::max(clip.duration, track.times->back());
    clip.tracks.insert_or_assign(track_names[j], std::move(track));
  }
  ZK_TRY(pivot, r.read_u8());
  if (*pivot != 0) return unsupported("gis: pivot tracks are not supported");
  return clip;
}

ReadResult<GisContainer> read_gis(std::span<const std::uint8_t> bytes) {
  ZK_TRY(header, read_header(bytes));
  ByteReader r(bytes, "gis", 14);
  GisContainer out;
  out.bone_names.reserve(header->bones);
  for (std::uint32_t i = 0; i < header->bones; ++i) {
    ZK_TRY(name, r.read_fixed_str(32));
    out.bone_names.push_back(std::move(*name));
  }
  out.bones.reserve(header->bones);
  for (std::uint32_t i = 0; i < header->bones; ++i) {
    ZK_TRY(raw, r.take(40));
    BoneBind bind;
    std::memcpy(bind.data(), raw->data(), 40);
    out.bones.insert_or_assign(out.bone_names[i], bind);
  }
  ZK_TRY(directory, r.read_u32());
  if (*directory != 0) {
    out.directory_only = true;
    ZK_TRY(record_size, r.read_u32());
    if (*record_size != kDirectoryRecord) return unsupported("gis: unsupported directory record");
    for (unsigned c = 0; c < header->clips; ++c) {
      const std::size_t start = r.pos();
      ZK_TRY(name, r.read_fixed_str(64));
      out.clip_names.push_back(std::move(*name));
      ZK_TRY_VOID(r.need(kDirectoryRecord - 64));
      ZK_TRY_VOID(r.seek(start + kDirectoryRecord));
    }
  } else {
    for (unsigned c = 0; c < header->clips; ++c) {
      ZK_TRY(clip, read_clip_record(r));
      out.clip_names.push_back(clip->name);
      out.clips.push_back(std::move(*clip));
    }
  }
  return out;
}

ReadResult<std::optional<std::string>> gis_first_clip_name(std::span<const std::uint8_t> bytes) {
  ZK_TRY(header, read_header(bytes));
  ByteReader r(bytes, "gis", 14);
  ZK_TRY_VOID(r.skip(std::uint64_t{header->bones} * 72));
  ZK_TRY(directory, r.read_u32());
  if (header->clips == 0) return std::optional<std::string>();
  if (*directory != 0) {
    ZK_TRY(record_size, r.read_u32());
    if (*record_size != kDirectoryRecord) return unsupported("gis: unsupported directory record");
  }
  ZK_TRY(name, r.read_fixed_str(64));
  return std::optional<std::string>(std::move(*name));
}

ReadResult<AnimClip> read_gis_clip(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes, "gis");
  ZK_TRY(clip, read_clip_record(r));
  if (!r.at_end()) return malformed("gis: trailing bytes");
  return clip;
}

void sample_track(const ClipTrack& track, float t, std::array<float, 3>& position, std::array<float, 4>& rotation,
                  std::array<float, 3>& scale) {
  const std::vector<float>& times = track.key_times();
  const std::size_t n = times.size();
  std::size_t i0 = 0, i1 = 0;
  float f = 0.0f;
  if (n < 2 || t <= times[0]) {
    // first key
  } else if (t >= times[n - 1]) {
    i0 = i1 = n - 1;
  } else {
    i1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    i0 = i1 - 1;
    const float span = times[i1] - times[i0];
    f = span > 0.0f ? (t - times[i0]) / span : 0.0f;
  }

  // Keys past the end of a hand-built channel fall back to its last whole key.
  auto key = [](const std::vector<float>& list, std::size_t width, std::size_t i) {
    if (list.size() == width) return std::size_t{0};
    return std::min(i, list.size() / width - 1) * width;
  };
  auto lerp3 = [&](const std::vector<float>& list, std::array<float, 3>& out) {
    if (list.size() < 3) return;
    const float* a = list.data() + key(list, 3, i0);
    const float* b = list.data() + key(list, 3, i1);
    for (int k = 0; k < 3; ++k) out[k] = a[k] + f * (b[k] - a[k]);
  };
  lerp3(track.positions, position);
  lerp3(track.scales, scale);
  if (track.rotations.size() >= 4) {
    const float* a = track.rotations.data() + key(track.rotations, 4, i0);
    const float* bp = track.rotations.data() + key(track.rotations, 4, i1);
    float b[4] = {bp[0], bp[1], bp[2], bp[3]};
    if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0.0f) {
      for (float& x : b) x = -x;
    }
    std::array<float, 4> q;
    for (int k = 0; k < 4; ++k) q[k] = a[k] + f * (b[k] - a[k]);
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 1e-8f) {
      for (float& x : q) x /= len;
    }
    rotation = q;
  }
}

void sample_named_track(const AnimClip& clip, const std::string& bone, float t, std::array<float, 3>& position,
                        std::array<float, 4>& rotation, std::array<float, 3>& scale) {
  auto it = clip.tracks.find(bone);
  if (it != clip.tracks.end()) sample_track(it->second, t, position, rotation, scale);
}

std::shared_ptr<const std::vector<std::optional<BoneBind>>> bone_binds_for(const GisContainer& container,
                                                                           const BoneNames& names) {
  return memoised(*container.bind_memo, names, [&] {
    std::vector<std::optional<BoneBind>> out;
    if (!names) return out;
    out.reserve(names->size());
    for (const std::string& n : *names) {
      auto it = container.bones.find(n);
      out.push_back(it == container.bones.end() ? std::nullopt : std::optional<BoneBind>(it->second));
    }
    return out;
  });
}

std::shared_ptr<const std::vector<const ClipTrack*>> clip_tracks_for(const AnimClip& clip, const BoneNames& names) {
  return memoised(*clip.track_memo, names, [&] {
    std::vector<const ClipTrack*> out;
    if (!names) return out;
    out.reserve(names->size());
    for (const std::string& n : *names) {
      auto it = clip.tracks.find(n);
      out.push_back(it == clip.tracks.end() ? nullptr : &it->second);
    }
    return out;
  });
}

std::array<float, 16> bone_matrix(std::span<const float, 3> t, std::span<const float, 4> q,
                                  std::span<const float, 3> s) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y,
              wz = w * z;
  return {(1 - 2 * (yy + zz)) * s[0],
          2 * (xy + wz) * s[0],
          2 * (xz - wy) * s[0],
          0,
          2 * (xy - wz) * s[1],
          (1 - 2 * (xx + zz)) * s[1],
          2 * (yz + wx) * s[1],
          0,
          2 * (xz + wy) * s[2],
          2 * (yz - wx) * s[2],
          (1 - 2 * (xx + yy)) * s[2],
          0,
          t[0],
          t[1],
          t[2],
          1};
}

}  // namespace zarvok::formats
