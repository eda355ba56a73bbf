// Skeleton containers and clip files from hostile bytes, with sampling and the memoised lookups.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/gis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvok::formats;
  (void)gis_first_clip_name({data, size});
  auto container = read_gis({data, size});
  if (container) {
    auto names = std::make_shared<const std::vector<std::string>>(container->bone_names);
    (void)bone_binds_for(*container, names);
    for (const auto& clip : container->clips) {
      (void)clip_tracks_for(clip, names);
      for (const auto& [name, track] : clip.tracks) {
        std::array<float, 3> p{}, s{};
        std::array<float, 4> q{};
        for (float t : {-1.0f, 0.0f, clip.duration * 0.5f, clip.duration, 1e9f}) sample_track(track, t, p, q, s);
        (void)bone_matrix(p, q, s);
      }
    }
  }
  (void)read_gis_clip({data, size});
  return 0;
}
