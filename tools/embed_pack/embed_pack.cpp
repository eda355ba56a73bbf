// Build-time packer for embedded data: writes an 8-byte little-endian length of the original file followed
// by its zlib stream (level 9). Usage: zarvok_embed_pack <input> <output>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvok_embed_pack <input> <output>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zarvok_embed_pack: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(8 + packed_size);
  std::uint64_t n = raw.size();
  for (int i = 0; i < 8; ++i) packed[i] = static_cast<unsigned char>(n >> (8 * i));
  if (compress2(packed.data() + 8, &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    std::fprintf(stderr, "zarvok_embed_pack: cannot compress %s\n", argv[1]);
    return 1;
  }
  packed.resize(8 + packed_size);
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    if (!out) {
      std::fprintf(stderr, "zarvok_embed_pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "zarvok_embed_pack: cannot rename to %s\n", argv[2]);
    return 1;
  }
  return 0;
}
