// Fixture writers for the format readers' tests, fuzz seeds and benchmarks. Every field of every format is a
// plain member, so the same writer makes valid files and precisely broken ones.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvok::formats::testing {

using Bytes = std::vector<std::uint8_t>;

struct ByteWriter {
  Bytes out;

  template <class T>
  ByteWriter& put(T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
    return *this;
  }
  ByteWriter& u8(std::uint8_t v) { return put(v); }
  ByteWriter& u16(std::uint16_t v) { return put(v); }
  ByteWriter& u32(std::uint32_t v) { return put(v); }
  ByteWriter& i32(std::int32_t v) { return put(v); }
  ByteWriter& i64(std::int64_t v) { return put(v); }
  ByteWriter& f32(float v) { return put(v); }
  ByteWriter& f32s(const std::vector<float>& v) {
    for (float x : v) f32(x);
    return *this;
  }
  ByteWriter& u16s(const std::vector<std::uint16_t>& v) {
    for (auto x : v) u16(x);
    return *this;
  }
  ByteWriter& bytes(const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& text(const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& cstr(const std::string& s) { return text(s).u8(0); }
  // A fixed field of n bytes: the text, cut or padded with zeros.
  ByteWriter& fixed(const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
    return *this;
  }
  ByteWriter& varint(std::uint64_t v) {
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      u8(b);
    } while (v);
    return *this;
  }
  ByteWriter& len_str(const std::string& s) { return u32(static_cast<std::uint32_t>(s.size())).text(s); }
  ByteWriter& zeros(std::size_t n) {
    out.insert(out.end(), n, 0);
    return *this;
  }
};

// ---- binary XML ----

struct BxmlValueBytes {
  std::uint8_t type = 0;
  Bytes payload;
};

inline BxmlValueBytes bx_none() { return {0, {}}; }
inline BxmlValueBytes bx_text(const std::string& s) { return {1, ByteWriter{}.cstr(s).out}; }
inline BxmlValueBytes bx_i32(std::int32_t v, std::uint8_t type = 2) { return {type, ByteWriter{}.i32(v).out}; }
inline BxmlValueBytes bx_u8(std::uint8_t v) { return {3, ByteWriter{}.u8(v).out}; }
inline BxmlValueBytes bx_f32(float v) { return {5, ByteWriter{}.f32(v).out}; }
inline BxmlValueBytes bx_floats(const std::vector<float>& v) {
  return {6, ByteWriter{}.u32(static_cast<std::uint32_t>(v.size())).f32s(v).out};
}
inline BxmlValueBytes bx_i64(std::int64_t v, std::uint8_t type = 7) { return {type, ByteWriter{}.i64(v).out}; }

struct BxmlFileNode {
  std::uint64_t name_index = 0;
  std::uint64_t child_count = 0;
  std::vector<std::pair<std::uint64_t, BxmlValueBytes>> attributes;
  std::optional<std::uint64_t> attribute_count;  // overrides attributes.size()
  BxmlValueBytes value;
};

struct BxmlFile {
  std::array<std::uint8_t, 4> magic{0xC1, 0x59, 0x41, 0x0D};
  std::array<std::uint8_t, 8> reserved{};
  std::vector<std::string> element_names;
  std::vector<std::string> attribute_names;
  std::optional<std::uint64_t> element_pool_count;
  std::optional<std::uint64_t> attribute_pool_count;
  std::array<std::uint8_t, 8> reserved2{};
  std::vector<BxmlFileNode> nodes;
  std::optional<std::uint64_t> node_count;  // overrides nodes.size()
  Bytes trailing;
};

inline Bytes write_bxml(const BxmlFile& f) {
  ByteWriter w;
  for (auto b : f.magic) w.u8(b);
  for (auto b : f.reserved) w.u8(b);
  w.varint(f.element_pool_count.value_or(f.element_names.size()));
  for (const auto& s : f.element_names) w.cstr(s);
  w.varint(f.attribute_pool_count.value_or(f.attribute_names.size()));
  for (const auto& s : f.attribute_names) w.cstr(s);
  for (auto b : f.reserved2) w.u8(b);
  w.varint(f.node_count.value_or(f.nodes.size()));
  for (const auto& n : f.nodes) w.varint(n.name_index).varint(n.child_count);
  for (const auto& n : f.nodes) {
    w.varint(n.attribute_count.value_or(n.attributes.size()));
    for (const auto& [index, value] : n.attributes) w.varint(index).u8(value.type).bytes(value.payload);
    w.u8(n.value.type).bytes(n.value.payload);
  }
  w.bytes(f.trailing);
  return w.out;
}

// A tree written breadth first, names interned into the pools in first-use order.
struct BxmlTree {
  std::string name;
  std::vector<std::pair<std::string, BxmlValueBytes>> attributes;
  BxmlValueBytes value;
  std::vector<BxmlTree> children;
};

inline BxmlFile bxml_file_from_tree(const BxmlTree& root) {
  BxmlFile f;
  std::map<std::string, std::uint64_t> elements, attributes;
  auto intern = [](std::map<std::string, std::uint64_t>& m, std::vector<std::string>& pool, const std::string& s) {
    auto [it, added] = m.emplace(s, pool.size());
    if (added) pool.push_back(s);
    return it->second;
  };
  std::deque<const BxmlTree*> queue{&root};
  while (!queue.empty()) {
    const BxmlTree* t = queue.front();
    queue.pop_front();
    BxmlFileNode n;
    n.name_index = intern(elements, f.element_names, t->name);
    n.child_count = t->children.size();
    for (const auto& [name, value] : t->attributes)
      n.attributes.emplace_back(intern(attributes, f.attribute_names, name), value);
    n.value = t->value;
    f.nodes.push_back(std::move(n));
    for (const auto& c : t->children) queue.push_back(&c);
  }
  return f;
}

inline Bytes write_bxml(const BxmlTree& root) { return write_bxml(bxml_file_from_tree(root)); }

// ---- meshes ----

struct MeshSubmesh {
  std::uint32_t vertex_count = 0;
  std::uint32_t triangle_count = 0;
  std::uint8_t uv_set_count = 0;
  std::uint8_t color_set_count = 0;
  std::vector<std::vector<float>> uv_sets;  // each vertex_count * 2 floats
  Bytes colors;                             // vertex_count * 4 * color_set_count bytes (b, g, r, a)
};

struct MeshSkeleton {
  std::vector<std::uint8_t> parents;
  std::vector<std::string> names;  // written into 32-byte fields
  std::optional<std::uint16_t> bone_count;
  std::uint8_t extra_flag = 0;
  std::vector<float> extra;  // bone count * 7 floats when extra_flag is set
  std::vector<float> matrices;
  std::uint8_t end_flag = 0;
};

struct MeshFile {
  std::uint32_t magic = 0xBBC88034u;
  std::uint16_t version = 3;
  std::uint16_t five = 5;
  std::optional<std::uint32_t> skeleton_flag;  // default: 1 when skeleton is set
  std::optional<MeshSkeleton> skeleton;
  std::optional<std::uint32_t> declared_end;  // default: the end of the body
  std::vector<MeshSubmesh> submeshes;
  std::uint16_t table_end = 1;
  std::optional<std::uint32_t> vertex_count;    // default: the sum over submeshes
  std::optional<std::uint32_t> triangle_count;  // default: the sum over submeshes
  std::vector<float> positions;
  std::vector<float> normals;
  std::uint16_t tangent_flag = 0;
  std::vector<float> tangents;
  std::vector<std::uint16_t> indices;
  Bytes bone_indices;
  std::vector<float> bone_weights;
  Bytes trailing;
};

inline Bytes write_mesh(const MeshFile& m) {
  ByteWriter w;
  const std::uint32_t skinned = m.skeleton_flag.value_or(m.skeleton ? 1 : 0);
  w.u32(m.magic).u16(m.version).u16(m.five).u32(skinned);
  if (m.skeleton) {
    const auto& s = *m.skeleton;
    w.u16(s.bone_count.value_or(static_cast<std::uint16_t>(s.names.size())));
    w.bytes(s.parents);
    for (const auto& n : s.names) w.fixed(n, 32);
    w.u8(s.extra_flag).f32s(s.extra).f32s(s.matrices).u8(s.end_flag);
  }
  const std::size_t end_at = w.out.size();
  w.u32(0);
  std::uint32_t v = 0, t = 0;
  for (const auto& s : m.submeshes) {
    w.u32(s.vertex_count).u32(s.triangle_count).u8(s.uv_set_count).u8(s.color_set_count);
    v += s.vertex_count;
    t += s.triangle_count;
  }
  w.u16(m.table_end);
  w.u32(m.vertex_count.value_or(v)).u32(m.triangle_count.value_or(t));
  w.f32s(m.positions).f32s(m.normals).u16(m.tangent_flag).f32s(m.tangents).u16s(m.indices);
  for (const auto& s : m.submeshes) {
    for (const auto& set : s.uv_sets) w.f32s(set);
  }
  for (const auto& s : m.submeshes) w.bytes(s.colors);
  w.bytes(m.bone_indices).f32s(m.bone_weights);
  const std::uint32_t end = m.declared_end.value_or(static_cast<std::uint32_t>(w.out.size()));
  std::memcpy(w.out.data() + end_at, &end, 4);
  w.bytes(m.trailing);
  return w.out;
}

// ---- roads ----

struct RoadVertex {
  std::array<float, 3> position{};
  std::array<std::uint8_t, 4> color_bgra{255, 255, 255, 255};
  std::array<float, 2> uv0{};
  std::array<float, 2> uv1{};
  std::array<float, 3> normal{0, 1, 0};
  std::array<float, 3> tangent{1, 0, 0};
};

struct RoadFile {
  std::string magic = "road";
  std::uint32_t zero = 0;
  std::uint32_t version = 2;
  std::optional<std::uint32_t> vertex_count;
  std::uint32_t vertex_size = 56;
  std::vector<RoadVertex> vertices;
  std::optional<std::uint32_t> index_count;
  std::vector<std::uint16_t> indices;
  Bytes trailing;
};

inline Bytes write_road(const RoadFile& f) {
  ByteWriter w;
  w.text(f.magic).u32(f.zero).u32(f.version);
  w.u32(f.vertex_count.value_or(static_cast<std::uint32_t>(f.vertices.size()))).u32(f.vertex_size);
  for (const auto& v : f.vertices) {
    for (float x : v.position) w.f32(x);
    for (auto b : v.color_bgra) w.u8(b);
    for (float x : v.uv0) w.f32(x);
    for (float x : v.uv1) w.f32(x);
    for (float x : v.normal) w.f32(x);
    for (float x : v.tangent) w.f32(x);
  }
  w.u32(f.index_count.value_or(static_cast<std::uint32_t>(f.indices.size()))).u16s(f.indices).bytes(f.trailing);
  return w.out;
}

// ---- skeleton and animation containers ----

struct GisTrack {
  std::optional<std::vector<float>> own_times_ms;  // written for tracks after the first when per-track is set
  std::array<std::uint8_t, 4> flags{0, 0, 0, 0};   // positions, rotations, scales animated; fourth must be 0
  std::vector<float> positions{0, 0, 0};
  std::vector<float> rotations{0, 0, 0, 1};
  std::vector<float> scales{1, 1, 1};
};

struct GisClip {
  std::string name = "clip";
  std::string skipped = "";
  std::vector<std::string> track_names{"root"};
  std::optional<std::uint16_t> track_count;
  std::uint32_t frame_rate = 30;
  std::uint8_t looping = 1;
  std::uint8_t skipped_byte = 0;
  std::uint16_t seven = 7;
  std::uint32_t zero = 0;
  std::uint8_t half_flags = 0;
  std::uint8_t per_track_times = 0;
  std::vector<float> times_ms{0};
  std::vector<GisTrack> tracks{GisTrack{}};
  std::uint8_t pivot = 0;
};

inline void put_half_or_float(ByteWriter& w, const std::vector<float>& values, bool half) {
  for (float v : values) {
    if (!half) {
      w.f32(v);
      continue;
    }
    // Exact for the values the tests use (normal halves and zero).
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::int32_t exp = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint16_t h = sign;
    if ((bits & 0x7FFFFFFFu) != 0) h |= static_cast<std::uint16_t>((exp << 10) | ((bits >> 13) & 0x3FF));
    w.u16(h);
  }
}

inline void write_gis_clip_record(ByteWriter& w, const GisClip& c) {
  w.fixed(c.name, 64).fixed(c.skipped, 32);
  w.u16(c.track_count.value_or(static_cast<std::uint16_t>(c.track_names.size())));
  for (const auto& n : c.track_names) w.fixed(n, 32);
  w.u32(c.frame_rate).u8(c.looping).u8(c.skipped_byte).u16(c.seven).u32(c.zero).u8(c.half_flags);
  w.u8(c.per_track_times);
  w.u16(static_cast<std::uint16_t>(c.times_ms.size())).f32s(c.times_ms);
  for (const auto& t : c.tracks) {
    if (t.own_times_ms) w.u16(static_cast<std::uint16_t>(t.own_times_ms->size())).f32s(*t.own_times_ms);
    for (auto b : t.flags) w.u8(b);
    put_half_or_float(w, t.positions, c.half_flags & 1);
    put_half_or_float(w, t.rotations, c.half_flags & 2);
    put_half_or_float(w, t.scales, c.half_flags & 4);
  }
  w.u8(c.pivot);
}

inline Bytes write_gis_clip(const GisClip& c) {
  ByteWriter w;
  write_gis_clip_record(w, c);
  return w.out;
}

struct GisFile {
  std::string magic = "ZGIS";
  std::uint32_t version = 0x03060002u;
  std::optional<std::uint16_t> clip_count;
  std::optional<std::uint32_t> bone_count;
  std::vector<std::string> bone_names;
  std::vector<std::array<float, 10>> binds;
  std::uint32_t directory_flag = 0;
  std::uint32_t directory_record_size = 1140;
  std::vector<std::string> directory_names;  // directory-only containers
  std::vector<GisClip> clips;
  Bytes trailing;
};

inline Bytes write_gis(const GisFile& f) {
  ByteWriter w;
  w.text(f.magic).u32(f.version);
  const std::size_t clips = f.directory_flag ? f.directory_names.size() : f.clips.size();
  w.u16(f.clip_count.value_or(static_cast<std::uint16_t>(clips)));
  w.u32(f.bone_count.value_or(static_cast<std::uint32_t>(f.bone_names.size())));
  for (const auto& n : f.bone_names) w.fixed(n, 32);
  for (const auto& b : f.binds) {
    for (float x : b) w.f32(x);
  }
  w.u32(f.directory_flag);
  if (f.directory_flag) {
    w.u32(f.directory_record_size);
    for (const auto& n : f.directory_names) w.fixed(n, 64).zeros(1076);
  } else {
    for (const auto& c : f.clips) write_gis_clip_record(w, c);
  }
  w.bytes(f.trailing);
  return w.out;
}

// ---- terrain chunks ----

struct TerrainTileHeader {
  std::uint32_t size = 548;  // 548 carries the 128 header values
  std::uint32_t grid = 32;
  std::int32_t tile_x = 0;
  std::int32_t tile_z = 0;
  std::uint32_t header_word = 0;
  float cell_size = 31.25f;
  std::vector<float> header_values = std::vector<float>(128, 0.0f);
};

// Terrain chunk records are appended in order to a writer that already holds the file header.
struct TerrainWriter {
  ByteWriter w;

  explicit TerrainWriter(std::uint32_t header_blocks = 0) {
    w.zeros(12).u32(header_blocks);
    for (std::uint32_t i = 0; i < header_blocks; ++i) w.u32(3).text("abc");
  }
  TerrainWriter& tile_header(const TerrainTileHeader& h) {
    const std::size_t t = w.out.size();
    w.u32(0).u32(h.size).u32(0).u32(h.grid).i32(h.tile_x).i32(h.tile_z).u32(0).u32(h.header_word).f32(h.cell_size);
    w.u32(0);
    if (h.size >= 548) w.f32s(h.header_values);
    // Pad to the stated size (the record ends at T + 4 + size), or at least to the 32 bytes always read.
    const std::size_t want = std::max<std::size_t>(t + 4 + h.size, t + 40);
    if (w.out.size() < want) w.zeros(want - w.out.size());
    return *this;
  }
  TerrainWriter& heights(const std::vector<float>& h, std::uint32_t flags = 0,
                         std::vector<std::uint16_t> triples = std::vector<std::uint16_t>(3267, 32768)) {
    w.u32(9).u32(flags).f32s(h).u16s(triples);
    if (flags & 0x40) {
      for (std::uint32_t i = 0; i < 1089; ++i) w.u32(i);
    }
    if (flags & 0x80) w.zeros(4356);
    return *this;
  }
  TerrainWriter& water(std::uint32_t grid, float level, std::uint8_t mask_byte = 1) {
    w.u32(3).u32(grid).f32(level).u16(0);
    w.out.insert(w.out.end(), 1024, mask_byte);
    w.zeros(3072);
    for (std::uint32_t i = 0; i < 1089; ++i) w.u32(i * 2);
    w.len_str("water");
    return *this;
  }
  TerrainWriter& triangles(const std::vector<std::uint16_t>& list, std::optional<std::uint32_t> byte_count = {}) {
    w.u32(22).u32(byte_count.value_or(static_cast<std::uint32_t>(list.size() * 2))).u16s(list);
    return *this;
  }
  TerrainWriter& record(std::uint32_t tag, const Bytes& content) {
    w.u32(tag).bytes(content);
    return *this;
  }
  Bytes bytes() const { return w.out; }
};

// ---- DDS ----

struct DdsFile {
  std::string magic = "DDS ";
  std::uint32_t height = 4;
  std::uint32_t width = 4;
  std::uint32_t mip_count = 0;
  std::uint32_t pf_flags = 0x4;
  std::string fourcc = "DXT1";
  std::uint32_t fourcc_number = 0;  // used when fourcc is empty
  std::uint32_t bit_count = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::uint32_t caps2 = 0;
  std::optional<std::uint32_t> dxgi;  // writes the extended header
  Bytes data;
};

inline Bytes write_dds(const DdsFile& f) {
  ByteWriter w;
  w.text(f.magic).u32(124);
  std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
  if (f.mip_count) flags |= 0x20000;
  w.u32(flags).u32(f.height).u32(f.width).u32(0).u32(0).u32(f.mip_count);
  w.zeros(44);
  w.u32(32).u32(f.pf_flags);
  if (!f.fourcc.empty()) {
    w.fixed(f.fourcc, 4);
  } else {
    w.u32(f.fourcc_number);
  }
  w.u32(f.bit_count);
  for (auto m : f.masks) w.u32(m);
  w.u32(0x1000 | (f.mip_count ? 0x400008 : 0)).u32(f.caps2).u32(0).u32(0).u32(0);
  if (f.dxgi) w.u32(*f.dxgi).u32(3).u32(0).u32(1).u32(0);
  w.bytes(f.data);
  return w.out;
}

}  // namespace zarvok::formats::testing
