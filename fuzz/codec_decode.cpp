// Decoder on hostile bytes. The first input byte picks the catalogue (the embedded one or one with every field
// type), the direction and the limit set; the rest is the message. A message that decodes must re-encode, and
// its re-encoding must decode to the same values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "quandel/codec/json.hpp"
#include "quandel/codec/preview.hpp"
#include "quandel/codec/wire.hpp"

using namespace quandel::codec;

namespace {

const ProtocolCatalog& all_types_catalog() {
  static const ProtocolCatalog catalog = [] {
    const char* names[] = {"uint8", "uint16", "uint32", "uint64", "int8",    "int16",   "int32",   "int64",
                           "float", "double", "string", "bytes",  "vector2", "vector3", "rotation"};
    std::string fields;
    for (const char* n : names) {
      for (bool list : {false, true}) {
        if (!fields.empty()) fields += ",";
        fields += std::string("[\"") + n + (list ? "s" : "") + "\",\"" + n + "\"," + (list ? "true" : "false") + "]";
      }
    }
    const std::string doc =
        "{\"version\":1,\"structures\":[{\"name\":\"all\",\"fields\":[" + fields +
        "]},{\"name\":\"outer\",\"fields\":[[\"a\",\"all\",false],[\"as\",\"all\",true]]}],\"protocols\":["
        "{\"group\":\"game\",\"direction\":\"server_to_client\",\"name\":\"c_all\",\"id\":1,\"fields\":[" +
        fields +
        "]},{\"group\":\"auth\",\"direction\":\"client_to_server\",\"name\":\"s_outer\",\"id\":2,\"fields\":"
        "[[\"o\",\"outer\",false],[\"os\",\"outer\",true]]},"
        "{\"group\":\"login\",\"direction\":\"server_to_client\",\"name\":\"c_list\",\"id\":3,\"fields\":"
        "[[\"t\",\"string\",true]]}]}";
    auto r = parse_catalog(doc);
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const ProtocolCatalog& catalog = (mode & 1) ? all_types_catalog() : protocol_catalog();
  const Direction direction = (mode & 2) ? Direction::ClientToServer : Direction::ServerToClient;
  const CodecLimits& limits = (mode & 4) ? DATAGRAM_LIMITS : STANDARD_LIMITS;
  const std::span<const std::uint8_t> message(data + 1, size - 1);

  auto decoded = decode_message(catalog, direction, message, limits);
  if (!decoded) {
    if (decoded.error().text().empty()) std::abort();
    return 0;
  }
  const Protocol& p = *decoded->protocol;
  if (decoded->values.size() != p.fields.size()) std::abort();
  auto again = encode_call(catalog, direction, p.group, p.name, decoded->values, limits);
  if (&p == find_protocol(catalog, p.group, direction, p.name)) {
    // The shortest forms are never longer than what was read.
    if (!again || again->size() > message.size()) std::abort();
    auto twice = decode_message(catalog, direction, *again, limits);
    if (!twice || twice->protocol != &p || !std::ranges::equal(twice->values, decoded->values)) std::abort();
  }
  auto json = message_to_json(catalog, *decoded);
  if (json.size() != p.fields.size()) std::abort();
  const std::string preview = preview_call_args(catalog, p.name, direction, decoded->values);
  if (preview.size() > 4 * 300 + 3) std::abort();
  return 0;
}
