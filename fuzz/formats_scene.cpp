// Scene documents from hostile bytes: entities, vegetation, music regions and their tracking.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/music.hpp"
#include "zarvok/formats/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = zarvok::formats::read_bxml({data, size});
  if (!doc) return 0;
  const zarvok::formats::BxmlNode& root = doc->root();
  std::vector<zarvok::formats::SceneEntity> entities;
  zarvok::formats::read_scene_entities(root.children(), "base", 1000, -1000, false, entities);
  std::vector<zarvok::formats::VegetationSet> vegetation;
  zarvok::formats::read_vegetation(root, 0, 0, vegetation);
  (void)zarvok::formats::scene_preset_cameras(root);
  if (auto music = zarvok::formats::read_scene_music(root)) {
    zarvok::formats::MusicRegionTracker tracker;
    for (int i = 0; i < 21; ++i) {
      (void)zarvok::formats::track_music_region(*music, tracker, {float(i * 10), 0, float(i * -7)});
    }
  }
  return 0;
}
