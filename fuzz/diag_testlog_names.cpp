// Names and argument texts the test log takes from the wire and from the folder: whatever the bytes, a safe name
// holds only harmless characters, text cleaned of credentials mentions none, a file name is classified without
// reading past it, and the argument text of any JSON array stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "zarvok/app/diag/cpu_profile.hpp"
#include "zarvok/app/diag/hitch.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/testlog.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"
#include "zarvok/app/diag/testlog_recorder.hpp"

using namespace zarvok;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string safe = app::testlog_safe_name(bytes);
  if (safe != bytes && safe != "<invalid-name>") std::abort();
  if (safe == "<invalid-name>" && !app::name_is_sensitive("game", safe)) std::abort();
  (void)app::name_is_sensitive(bytes.substr(0, 4), safe);
  (void)app::test_log_file_kind(bytes);
  // Cleaning keeps or drops whole lines, so what is kept never mentions a secret; redaction only shortens or
  // replaces, never adds one.
  const std::string kept = app::drop_secret_lines(bytes);
  if (app::mentions_secret(kept)) std::abort();
  if (app::mentions_secret(app::clean_log_text(bytes))) std::abort();
  (void)app::parse_hitch_threshold(bytes);

  app::CpuProfileCycle cycle;
  cycle.rows = {std::string(bytes)};
  app::apply_cpu_profile_row(cycle, 0);

  if (auto parsed = base::json_parse(bytes); parsed && parsed->is_array()) {
    const std::string text = app::format_event_args(*parsed->as_array(), 2, 3);
    if (text.empty() || text.front() != '[') std::abort();
  }
  return 0;
}
