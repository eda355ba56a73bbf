#include "zarvok/formats/music.hpp"

#include <algorithm>
#include <cmath>

namespace zarvok::formats {

bool music_region_holds(const MusicRegion& region, float x, float z) {
  if (x < region.min[0] || x > region.max[0] || z < region.min[2] || z > region.max[2]) return false;
  const auto& poly = region.polygon;
  if (poly.size() < 3) return false;
  bool inside = false;
  for (std::size_t k = 0; k < poly.size(); ++k) {
    const auto& a = poly[k];
    const auto& b = poly[(k + 1) % poly.size()];
    const float za = a[2], zb = b[2];
    if (std::fabs(za - zb) < 0.0001f) continue;
    if (std::min(za, zb) <= z && z < std::max(za, zb)) {
      const float cross_x = a[0] + (b[0] - a[0]) * (z - za) / (zb - za);
      if (x < cross_x) inside = !inside;
    }
  }
  return inside;
}

std::optional<MusicRegionChange> track_music_region(const SceneMusic& music, MusicRegionTracker& tracker,
                                                    const std::array<float, 3>& position) {
  const std::uint32_t old_calls = tracker.calls++;
  if (old_calls % 10 != 0) return std::nullopt;

  float dist2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float d = position[k] - tracker.last_position[k];
    dist2 += d * d;
  }
  if (dist2 < 40.0f) return std::nullopt;
  tracker.last_position = position;
  tracker.level_memory.resize(music.level_regions.size());

  const float x = position[0], z = position[2];
  std::string candidate;
  for (std::size_t level = 0; level < music.level_regions.size(); ++level) {
    const auto& regions = music.level_regions[level];
    auto& memory = tracker.level_memory[level];
    std::optional<std::size_t> found;
    const bool remembered = memory.found && memory.region < regions.size();
    if (remembered && music_region_holds(regions[memory.region], x, z)) found = memory.region;
    for (std::size_t i = 0; !found && i < regions.size(); ++i) {
      if (remembered && i == memory.region) continue;
      if (music_region_holds(regions[i], x, z)) found = i;
    }
    if (!found) {
      memory.found = false;
      continue;
    }
    memory = {true, *found};
    candidate = regions[*found].region_name;
    if (!regions[*found].music_path.empty()) break;
  }

  if (candidate == tracker.current_name) return std::nullopt;
  tracker.current_name = candidate;
  return MusicRegionChange{candidate, !candidate.empty()};
}

}  // namespace zarvok::formats
