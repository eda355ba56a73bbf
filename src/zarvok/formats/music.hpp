// Scene music regions: which named region of the scene music document holds the player, with hysteresis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarvok/formats/scene.hpp"

namespace zarvok::formats {

struct MusicRegionTracker {
  struct LevelMemory {
    bool found = false;
    std::size_t region = 0;
  };
  std::vector<LevelMemory> level_memory;
  std::string current_name;
  std::array<float, 3> last_position{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  std::uint32_t calls = 0;
};

// A reported change: the new region name, and whether it is non-empty.
struct MusicRegionChange {
  std::string name;
  bool in_region = false;
  bool operator==(const MusicRegionChange&) const = default;
};

// Called once per frame; evaluates every tenth call once the position has moved far enough.
std::optional<MusicRegionChange> track_music_region(const SceneMusic& music, MusicRegionTracker& tracker,
                                                    const std::array<float, 3>& position);

// The region test on the ground plane (x, z): bounding box, then an even-odd crossing count.
bool music_region_holds(const MusicRegion& region, float x, float z);

}  // namespace zarvok::formats
