// Reading throughput of the mesh and binary XML readers on generated 50 MB files, against a plain memcpy of the
// same bytes into a buffer allocated beforehand (the floor any reader that copies its input out can reach).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/formats/mesh.hpp"
#include "zarvok/formats/test_writers.hpp"

namespace {

using namespace zarvok::formats;
using namespace zarvok::formats::testing;

constexpr std::size_t kTarget = 50u << 20;

// A skinned mesh of 100 submeshes with one UV set and one colour set, about 50 MB.
const Bytes& mesh_file() {
  static const Bytes bytes = [] {
    constexpr std::uint32_t kBones = 64;
    // Per vertex: position, normal, tangent (36), UV (8), colour (4), bone indices and weights (20), plus two
    // triangles of 16-bit indices (12): 80 bytes.
    const std::uint32_t per_sub = static_cast<std::uint32_t>(kTarget / 80 / 100) | 2;  // low bits never 1
    MeshFile m;
    MeshSkeleton s;
    for (std::uint32_t b = 0; b < kBones; ++b) {
      s.names.push_back("bone_" + std::to_string(b));
      s.parents.push_back(b == 0 ? 255 : static_cast<std::uint8_t>(b - 1));
      for (int k = 0; k < 16; ++k) s.matrices.push_back(k % 5 == 0 ? 1.0f : 0.0f);
    }
    m.skeleton = s;
    std::uint32_t v_total = 0;
    for (int k = 0; k < 100; ++k) {
      MeshSubmesh sub;
      sub.vertex_count = per_sub;
      sub.triangle_count = per_sub * 2 - 4;
      sub.uv_set_count = 1;
      sub.color_set_count = 1;
      std::vector<float> uv(std::size_t{per_sub} * 2);
      for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<float>(i % 97) / 97.0f;
      sub.uv_sets.push_back(std::move(uv));
      sub.colors.resize(std::size_t{per_sub} * 4);
      for (std::size_t i = 0; i < sub.colors.size(); ++i) sub.colors[i] = static_cast<std::uint8_t>(i);
      for (std::uint32_t t = 0; t < sub.triangle_count; ++t) {
        const std::uint16_t a = static_cast<std::uint16_t>((v_total + t / 2) % 65536);
        m.indices.insert(m.indices.end(), {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2)});
      }
      v_total += per_sub;
      m.submeshes.push_back(std::move(sub));
    }
    m.positions.resize(std::size_t{v_total} * 3);
    for (std::size_t i = 0; i < m.positions.size(); ++i) m.positions[i] = static_cast<float>(i % 1000) * 0.5f;
    m.normals.assign(std::size_t{v_total} * 3, 0.577f);
    m.tangent_flag = 1;
    m.tangents.assign(std::size_t{v_total} * 3, 0.5f);
    m.bone_indices.resize(std::size_t{v_total} * 4);
    for (std::size_t i = 0; i < m.bone_indices.size(); ++i) m.bone_indices[i] = static_cast<std::uint8_t>(i % kBones);
    m.bone_weights.assign(std::size_t{v_total} * 4, 0.25f);
    return write_mesh(m);
  }();
  return bytes;
}

// A scene-like document: groups of model elements with typical attributes, about 50 MB.
const Bytes& bxml_file() {
  static const Bytes bytes = [] {
    BxmlTree root{"Scene", {}, bx_none(), {}};
    std::size_t estimate = 0;
    int group = 0;
    while (estimate < kTarget) {
      BxmlTree g{"Group", {{"Name", bx_text("group_" + std::to_string(group))}}, bx_none(), {}};
      for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i);
        g.children.push_back(BxmlTree{"Model",
                                      {{"FilePathIndex", bx_i32(i % 300)},
                                       {"Name", bx_text("model_" + std::to_string(group) + "_" + std::to_string(i))},
                                       {"Flag", bx_text(i % 7 == 0 ? "1024" : "0")},
                                       {"Position", bx_floats({f, f * 0.5f, -f})},
                                       {"Rotation", bx_floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
                                       {"Scale", bx_floats({1, 1, 1})},
                                       {"Visible", bx_u8(1)}},
                                      bx_f32(f),
                                      {}});
      }
      estimate += 1000 * 150;
      root.children.push_back(std::move(g));
      ++group;
    }
    return write_bxml(root);
  }();
  return bytes;
}

void memcpy_of(benchmark::State& state, const Bytes& input) {
  // The destination is allocated and touched once, outside the loop: the strictest floor.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[input.size()]);
  std::memset(out.get(), 1, input.size());
  for (auto _ : state) {
    std::memcpy(out.get(), input.data(), input.size());
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_MemcpyMeshBytes(benchmark::State& state) { memcpy_of(state, mesh_file()); }

void BM_ReadMesh(benchmark::State& state) {
  const Bytes& input = mesh_file();
  for (auto _ : state) {
    auto mesh = read_mesh(input);
    if (!mesh) state.SkipWithError(mesh.error().message.c_str());
    benchmark::DoNotOptimize(mesh);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_MemcpyBxmlBytes(benchmark::State& state) { memcpy_of(state, bxml_file()); }

void BM_ReadBxml(benchmark::State& state) {
  const Bytes& input = bxml_file();
  for (auto _ : state) {
    auto root = read_bxml(input);
    if (!root) state.SkipWithError(root.error().message.c_str());
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The same reads once the allocator keeps the memory it was given (as a long-running loader's heap does)
// instead of handing large blocks back to the kernel after every file: what remains is the readers' own work.
// These run last because the setting is process-wide.
void keep_heap() {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
void BM_ReadMeshWarmHeap(benchmark::State& state) {
  keep_heap();
  BM_ReadMesh(state);
}
void BM_ReadBxmlWarmHeap(benchmark::State& state) {
  keep_heap();
  BM_ReadBxml(state);
}

BENCHMARK(BM_MemcpyMeshBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBxmlBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBxml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMeshWarmHeap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBxmlWarmHeap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
