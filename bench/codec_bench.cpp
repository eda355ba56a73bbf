// Encoding and decoding of (a) a 16-field call of mixed types and (b) a call carrying 4,096 structures, with the
// same payloads as protocol-buffer messages for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_bench.pb.h"
#include "quandel/codec/wire.hpp"

using namespace quandel::codec;

namespace {

const ProtocolCatalog& bench_catalog() {
  static const ProtocolCatalog catalog = [] {
    auto r = parse_catalog(R"({"version":1,
      "structures":[{"name":"entry","fields":[["guid","uint64",false],["type_id","uint32",false],
        ["amount","uint16",false],["flag","uint8",false],["x","float",false]]}],
      "protocols":[
        {"group":"game","direction":"server_to_client","name":"c_mixed","id":2001,"fields":[
          ["a","uint8",false],["b","uint16",false],["c","uint32",false],["d","uint64",false],
          ["e","int8",false],["f","int16",false],["g","int32",false],["h","int64",false],
          ["i","float",false],["j","double",false],["k","string",false],["l","bytes",false],
          ["m","vector2",false],["n","vector3",false],["o","rotation",false],["p","uint32",true]]},
        {"group":"game","direction":"server_to_client","name":"c_bulk","id":2002,"fields":[["entries","entry",true]]}
      ]})");
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

std::vector<WireValue> mixed_args() {
  std::vector<WireValue> p;
  for (std::uint64_t i = 0; i < 8; ++i) p.push_back(WireValue::UInt(1000 + i * 37));
  return {WireValue::UInt(200),
          WireValue::UInt(40000),
          WireValue::UInt(3000000000u),
          WireValue::UInt(0x123456789ABCull),
          WireValue::Int(-100),
          WireValue::Int(-30000),
          WireValue::Int(-2000000000),
          WireValue::Int(-0x123456789ABCll),
          WireValue::Float(1.5),
          WireValue::Float(3.141592653589793),
          WireValue::Text("Jogador Número Um"),
          WireValue::Bytes(WireBytes(32, 0xA5)),
          WireValue::Vector2(1.5f, -2.25f),
          WireValue::Vector3(100.5f, 20.25f, -3.125f),
          WireValue::Rotation(0.f, 0.7071f, 0.f, 0.7071f),
          WireValue::List(std::move(p))};
}

codec_bench::Mixed mixed_proto() {
  codec_bench::Mixed m;
  m.set_a(200);
  m.set_b(40000);
  m.set_c(3000000000u);
  m.set_d(0x123456789ABCull);
  m.set_e(-100);
  m.set_f(-30000);
  m.set_g(-2000000000);
  m.set_h(-0x123456789ABCll);
  m.set_i(1.5f);
  m.set_j(3.141592653589793);
  m.set_k("Jogador Número Um");
  m.set_l(std::string(32, '\xA5'));
  m.mutable_m()->set_x(1.5f);
  m.mutable_m()->set_y(-2.25f);
  m.mutable_n()->set_x(100.5f);
  m.mutable_n()->set_y(20.25f);
  m.mutable_n()->set_z(-3.125f);
  m.mutable_o()->set_y(0.7071f);
  m.mutable_o()->set_w(0.7071f);
  for (std::uint32_t i = 0; i < 8; ++i) m.add_p(1000 + i * 37);
  return m;
}

std::vector<WireValue> bulk_args() {
  std::vector<WireValue> entries;
  for (std::uint64_t i = 0; i < 4096; ++i) {
    entries.push_back(WireValue::Struct({WireValue::UInt(10000 + i), WireValue::UInt(5000 + i % 300),
                                         WireValue::UInt(i % 100), WireValue::UInt(i & 1),
                                         WireValue::Float(static_cast<double>(static_cast<float>(i) * 0.5f))}));
  }
  std::vector<WireValue> args;
  args.push_back(WireValue::List(std::move(entries)));
  return args;
}

codec_bench::Bulk bulk_proto() {
  codec_bench::Bulk b;
  for (std::uint64_t i = 0; i < 4096; ++i) {
    auto* e = b.add_entries();
    e->set_guid(10000 + i);
    e->set_type_id(static_cast<std::uint32_t>(5000 + i % 300));
    e->set_amount(static_cast<std::uint32_t>(i % 100));
    e->set_flag(static_cast<std::uint32_t>(i & 1));
    e->set_x(static_cast<float>(i) * 0.5f);
  }
  return b;
}

void encode_ours(benchmark::State& state, const char* name, const std::vector<WireValue>& args) {
  const ProtocolCatalog& c = bench_catalog();
  const Protocol* protocol = find_protocol(c, Group::Game, Direction::ServerToClient, name);
  if (!protocol) std::abort();
  // One buffer for every pass, as a connection keeps one.
  std::vector<std::uint8_t> out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (auto ok = encode_call(c, *protocol, args, STANDARD_LIMITS, out); !ok) {
      state.SkipWithError(ok.error().text().c_str());
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["message_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void decode_ours(benchmark::State& state, const char* name, const std::vector<WireValue>& args) {
  const ProtocolCatalog& c = bench_catalog();
  const auto message = *encode_call(c, Direction::ServerToClient, Group::Game, name, args, STANDARD_LIMITS);
  for (auto _ : state) {
    auto decoded = decode_message(c, Direction::ServerToClient, message, STANDARD_LIMITS);
    if (!decoded) state.SkipWithError(decoded.error().text().c_str());
    benchmark::DoNotOptimize(decoded->values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

template <typename Message>
void encode_proto(benchmark::State& state, const Message& m) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    m.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["message_bytes"] = static_cast<double>(out.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

template <typename Message>
void decode_proto(benchmark::State& state, const Message& m) {
  const std::string bytes = m.SerializeAsString();
  for (auto _ : state) {
    Message parsed;
    if (!parsed.ParseFromString(bytes)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_MixedEncode(benchmark::State& s) { encode_ours(s, "c_mixed", mixed_args()); }
void BM_MixedEncodeProtobuf(benchmark::State& s) { encode_proto(s, mixed_proto()); }
void BM_MixedDecode(benchmark::State& s) { decode_ours(s, "c_mixed", mixed_args()); }
void BM_MixedDecodeProtobuf(benchmark::State& s) { decode_proto(s, mixed_proto()); }
void BM_BulkEncode(benchmark::State& s) { encode_ours(s, "c_bulk", bulk_args()); }
void BM_BulkEncodeProtobuf(benchmark::State& s) { encode_proto(s, bulk_proto()); }
void BM_BulkDecode(benchmark::State& s) { decode_ours(s, "c_bulk", bulk_args()); }
void BM_BulkDecodeProtobuf(benchmark::State& s) { decode_proto(s, bulk_proto()); }

}  // namespace

BENCHMARK(BM_MixedEncode);
BENCHMARK(BM_MixedEncodeProtobuf);
BENCHMARK(BM_MixedDecode);
BENCHMARK(BM_MixedDecodeProtobuf);
BENCHMARK(BM_BulkEncode);
BENCHMARK(BM_BulkEncodeProtobuf);
BENCHMARK(BM_BulkDecode);
BENCHMARK(BM_BulkDecodeProtobuf);

BENCHMARK_MAIN();
