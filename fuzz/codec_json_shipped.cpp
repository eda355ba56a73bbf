// The JSON bridge against the catalogue the game ships, on hostile text: "<call name>\n<JSON array of arguments>".
// The name is tried in both directions and under both limits. Arguments that convert must encode to a message that
// decodes to the same call, and the decoded call's JSON must convert back to exactly the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "json_call_input.hpp"
#include "quandel/codec/json.hpp"
#include "quandel/codec/preview.hpp"
#include "quandel/codec/schema.hpp"
#include "quandel/codec/wire.hpp"

using namespace quandel::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_json_call_input(data, size);
  if (!input) return 0;
  const std::string_view name = input->name;
  const auto& args = *input->args.as_array();

  const ProtocolCatalog& catalog = protocol_catalog();
  for (const Direction direction : {Direction::ClientToServer, Direction::ServerToClient}) {
    for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
      auto bytes = json_call_to_wire(catalog, direction, name, args, limits);
      if (!bytes) {
        if (bytes.error().text().empty()) std::abort();
        continue;
      }
      auto decoded = decode_message(catalog, direction, *bytes, limits);
      if (!decoded || decoded->protocol->name != name) std::abort();
      const std::vector<zarvok::base::Json> back = message_to_json(catalog, *decoded);
      if (back.size() != decoded->protocol->fields.size()) std::abort();
      auto again = json_call_to_wire(catalog, direction, name, back, limits);
      if (!again || *again != *bytes) std::abort();
      (void)preview_call_args(catalog, name, direction, decoded->values);
    }
  }
  return 0;
}
