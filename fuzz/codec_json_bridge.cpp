// JSON bridge on hostile text: "<call name>\n<JSON array of arguments>". Every call of a catalogue with each
// field type is tried; arguments that convert and encode must decode again under the same limits, and the
// preview of any JSON arguments stays bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "json_call_input.hpp"
#include "quandel/codec/json.hpp"
#include "quandel/codec/preview.hpp"
#include "quandel/codec/wire.hpp"

using namespace quandel::codec;

namespace {

const ProtocolCatalog& bridge_catalog() {
  static const ProtocolCatalog catalog = [] {
    auto r = parse_catalog(R"({"version":1,
      "structures":[{"name":"pair","fields":[["a","uint8",false],["b","string",false],["v","vector3",true]]},
                    {"name":"holder","fields":[["p","pair",false],["ps","pair",true],["r","rotation",false],
                                               ["raw","bytes",false],["d","double",false]]}],
      "protocols":[
        {"group":"game","direction":"client_to_server","name":"s_ints","id":1,
         "fields":[["a","uint8",false],["b","int16",false],["c","uint64",true],["d","int64",false],["e","float",false]]},
        {"group":"login","direction":"client_to_server","name":"s_ints","id":2,"fields":[["a","int8",false]]},
        {"group":"game","direction":"client_to_server","name":"s_holder","id":3,
         "fields":[["h","holder",false],["hs","holder",true],["v2","vector2",false]]},
        {"group":"auth","direction":"client_to_server","name":"s_text","id":4,
         "fields":[["s","string",false],["b","bytes",true]]}
      ]})");
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_json_call_input(data, size);
  if (!input) return 0;
  const std::string_view name = input->name;
  const auto& args = *input->args.as_array();

  const std::string preview = preview_json_args(args, 0, 1);
  if (preview.size() > 4 * 300 + 3) std::abort();

  const ProtocolCatalog& catalog = bridge_catalog();
  for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    auto bytes = json_call_to_wire(catalog, Direction::ClientToServer, name, args, limits);
    if (!bytes) {
      if (bytes.error().text().empty()) std::abort();
      continue;
    }
    auto decoded = decode_message(catalog, Direction::ClientToServer, *bytes, limits);
    if (!decoded || decoded->protocol->name != name) std::abort();
    auto back = message_to_json(catalog, *decoded);
    if (back.size() != decoded->protocol->fields.size()) std::abort();
  }
  return 0;
}
