#include "zarvok/app/diag/testlog_recorder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/utf8.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/testlog/shared.hpp"
#include "zarvok/app/diag/testlog_context.hpp"
#include "zarvok/app/values/value_conversions.hpp"

namespace zarvok::app {

namespace {

constexpr std::size_t kMaxSecondKeys = 96;
constexpr std::size_t kRecentNames = 12;
constexpr std::uint8_t kLinesPerSecond = 2;

// Game events recorded through testlog_record_call_event.
constexpr std::array<std::string_view, 14> kCallEvents = {
    "enter_scene",     "fall_damage",     "revive_stop",     "reload_enter",     "reload_break",
    "loading_show",    "scene_loaded",    "revive_start",    "entity_revive",    "loading_finish",
    "lowerbody_state", "upperbody_state", "entity_reloaded", "server_hit_target"};

// Game events recorded through testlog_record_event.
constexpr std::array<std::string_view, 18> kScriptEvents = {
    "hp_change",       "shoot_hit",         "entity_die",          "enter_scene",     "fall_damage",
    "revive_stop",     "reload_enter",      "reload_break",        "loading_show",    "scene_loaded",
    "revive_start",    "entity_revive",     "loading_finish",      "lowerbody_state", "upperbody_state",
    "entity_reloaded", "server_hit_target", "network_state_change"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool recorded_kind(std::string_view kind) { return kind == "in" || kind == "out" || kind == "ev" || kind == "op"; }

void add_one(std::uint64_t& count) {
  if (count != UINT64_MAX) ++count;
}

// Counting, recent names and the record line, with the admission lock held.
void record_call_locked(TestLogShared& shared, AdmissionState& state, std::string_view kind,
                        std::optional<std::string_view> area, const std::string& safe_name, bool sensitive,
                        const ArgsText& args, bool local, double t) {
  FrameRecordState& frame = state.frame;
  auto key = std::pair<std::string, std::string>(kind, safe_name);
  auto found = frame.second_counts.find(key);
  if (found == frame.second_counts.end()) {
    if (frame.second_counts.size() >= kMaxSecondKeys) {
      add_one(frame.overflow_counts[std::string(kind)]);
      return;
    }
    found = frame.second_counts.emplace(std::move(key), SecondCount{1, 0}).first;
  } else {
    add_one(found->second.count);
  }

  const std::uint8_t lines = found->second.lines;
  if (kind == "ev" && !local) return;
  if (lines < kLinesPerSecond) found->second.lines = static_cast<std::uint8_t>(lines + 1);

  frame.recent_names.push_back(safe_name);
  if (frame.recent_names.size() > kRecentNames) frame.recent_names.pop_front();

  if (lines < kLinesPerSecond) {
    base::Json record = base::Json::object();
    record.set("k", std::string(kind));
    record.set("n", safe_name);
    record.set("g", area ? base::Json(std::string(base::utf8_prefix(*area, 16))) : base::Json());
    if (!sensitive) {
      // Whatever the names say, a text that mentions a credential is not written.
      std::string text = args();
      if (!mentions_secret(text)) record.set("a", std::move(text));
    }
    testlog_write_line_locked(shared, state.segment, std::move(record), t);
  }
}

// `withheld`: the caller already knows the arguments must not be written.
void record_call(const TestLog& log, std::string_view kind, std::optional<std::string_view> area, std::string_view name,
                 const ArgsText& args, bool local, bool withheld = false) {
  if (!recorded_kind(kind)) return;
  const std::string safe_name = testlog_safe_name(name);
  const bool sensitive = withheld || name_is_sensitive(area, safe_name);
  TestLogShared& shared = *log.shared;
  testlog_admit(shared, [&](AdmissionState& state) {
    record_call_locked(shared, state, kind, area, safe_name, sensitive, args, local, testlog_wall_clock());
  });
}

// Whether JSON arguments hold a credential: a key that names one, or a text that mentions one. Looked at whole,
// before any formatting, so a long key or text that the argument text would cut short still counts.
bool json_mentions_secret(const base::Json& root) {
  std::vector<const base::Json*> pending{&root};
  while (!pending.empty()) {
    const base::Json& value = *pending.back();
    pending.pop_back();
    if (const auto* text = value.as_string()) {
      if (mentions_secret(*text)) return true;
    } else if (const auto* items = value.as_array()) {
      for (const auto& item : *items) pending.push_back(&item);
    } else if (const auto* members = value.as_object()) {
      for (const auto& member : *members) {
        if (mentions_secret(member.key)) return true;
        pending.push_back(&member.value);
      }
    }
  }
  return false;
}

const TestLogContextSet* context_set() { return std::get_if<TestLogContextSet>(&testlog_current_context()); }

bool is_local(const TestLogContextSet& context, bool local, std::uint64_t entity_id) {
  return local || (context.local_entity && context.local_entity->present && context.local_entity->id == entity_id);
}

// ---- argument text in the script-literal style ----

constexpr std::size_t kMaxArgsChars = 300;
constexpr std::size_t kMaxArgsValues = 1024;
constexpr std::size_t kMaxTextChars = 80;
constexpr std::size_t kMaxDepth = 32;

struct ArgsPrinter {
  std::string out;
  std::size_t values = 0;
  bool cut = false;

  bool full() const { return out.size() >= kMaxArgsChars || values >= kMaxArgsValues; }

  void text(std::string_view s) {
    const std::string_view shown = base::utf8_prefix(s, kMaxTextChars);
    const bool shortened = shown.size() < s.size();
    out += '\'';
    for (char c : shown) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '\'':
          out += "\\'";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
          } else {
            out += c;
          }
      }
    }
    if (shortened) out += "...";
    out += '\'';
  }

  void value(const base::Json& v, std::size_t depth) {
    ++values;
    switch (v.kind()) {
      case base::JsonKind::null:
        out += "None";
        return;
      case base::JsonKind::boolean:
        out += *v.as_bool() ? "True" : "False";
        return;
      case base::JsonKind::number:
        out += v.as_number()->text;
        return;
      case base::JsonKind::string:
        text(*v.as_string());
        return;
      case base::JsonKind::array:
      case base::JsonKind::object:
        break;
    }
    if (depth >= kMaxDepth) {
      out += "...";
      return;
    }
    const bool array = v.is_array();
    out += array ? '[' : '{';
    bool first = true;
    auto separate = [&] {
      if (!first) out += ", ";
      first = false;
    };
    if (array) {
      for (const auto& item : *v.as_array()) {
        if (full()) {
          cut = true;
          break;
        }
        separate();
        value(item, depth + 1);
      }
    } else {
      for (const auto& member : *v.as_object()) {
        if (full()) {
          cut = true;
          break;
        }
        separate();
        text(member.key);
        out += ": ";
        value(member.value, depth + 1);
      }
    }
    out += array ? ']' : '}';
  }
};

bool finite_vec3(const base::Json& v) {
  const auto* items = v.as_array();
  if (items == nullptr || items->size() != 3) return false;
  return std::all_of(items->begin(), items->end(), [](const base::Json& item) {
    const auto number = item.as_f64();
    return number && std::isfinite(*number);
  });
}

}  // namespace

std::string format_event_args(const base::JsonArray& args, std::size_t vector_a, std::size_t vector_b) {
  ArgsPrinter printer;
  printer.out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (printer.full()) {
      printer.cut = true;
      break;
    }
    if ((i == vector_a || i == vector_b) && finite_vec3(args[i])) {
      const auto& xyz = *args[i].as_array();
      ++printer.values;
      printer.out += "vector(" + xyz[0].as_number()->text + ", " + xyz[1].as_number()->text + ", " +
                     xyz[2].as_number()->text + ")";
    } else {
      printer.value(args[i], 1);
    }
    printer.out += ',';
  }
  printer.out += ']';
  if (printer.cut) printer.out += "...";
  return printer.out;
}

void testlog_record_call(const TestLog& log, std::string_view kind, std::optional<std::string_view> area,
                         std::string_view name, ArgsText args, bool local) {
  record_call(log, kind, area, name, args, local);
}

void testlog_record_call_event(std::string_view name, ArgsText args, bool local, std::uint64_t entity_id) {
  if (!listed(kCallEvents, name)) return;
  const TestLogContextSet* context = context_set();
  if (context == nullptr) return;
  record_call(context->log, "ev", std::nullopt, name, args, is_local(*context, local, entity_id));
}

void testlog_record_event(std::string_view name, const base::Json& args, bool about_local, std::uint64_t entity) {
  if (!listed(kScriptEvents, name)) return;
  const TestLogContextSet* context = context_set();
  if (context == nullptr) return;
  // The call holds its own share of the sink and the scope.
  const TestLog log = context->log;
  const std::shared_ptr<LocalEntityCell> scope = context->local_entity;
  const bool watched = about_local || (scope && scope->present && scope->id == entity);
  auto text = [&] { return json_repr_text(args); };
  record_call(log, "ev", std::nullopt, name, ArgsText(text), watched, json_mentions_secret(args));
}

NamedEvent emit_game_event(std::string name, base::JsonArray args) {
  if (name == "shoot_hit") {
    // Its three-number arrays at positions 2 and 3 are shown as vectors.
    if (const TestLogContextSet* context = context_set()) {
      auto text = [&] { return format_event_args(args, 2, 3); };
      const bool withheld = std::any_of(args.begin(), args.end(), json_mentions_secret);
      record_call(context->log, "ev", std::nullopt, name, ArgsText(text), true, withheld);
    }
    return NamedEvent{std::move(name), std::move(args)};
  }
  // Lend the arguments as one array value and take them back: no copy on the way.
  base::Json wrapped(std::move(args));
  testlog_record_event(name, wrapped, true, 0);
  return NamedEvent{std::move(name), std::move(*wrapped.as_array())};
}

void testlog_record_slow(const TestLog& log, std::string_view domain, std::string_view name, std::uint64_t seconds,
                         std::uint32_t nanos) {
  const double duration = static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
  if (duration < 0.05) return;
  const std::string safe_name = testlog_safe_name(name);
  TestLogShared& shared = *log.shared;
  testlog_admit(shared, [&](AdmissionState& state) {
    base::Json record = base::Json::object();
    record.set("k", "slow");
    record.set("n", safe_name);
    record.set("d", std::string(domain));
    record.set("ms", static_cast<std::uint64_t>(std::floor(duration * 1000.0 + 0.5)));
    testlog_write_line_locked(shared, state.segment, std::move(record), testlog_wall_clock());
  });
}

void TestLogCallHook::record_request(std::string_view name, ArgsText args) const {
  if (testlog_context_muted()) return;
  record_call(log_, "out", "game", name, args, true);
}

void TestLogCallHook::record_slow_request(std::string_view name, std::chrono::nanoseconds spent) const {
  if (testlog_context_muted()) return;
  const auto total = spent.count() < 0 ? 0 : static_cast<std::uint64_t>(spent.count());
  testlog_record_slow(log_, "out", name, total / 1000000000u, static_cast<std::uint32_t>(total % 1000000000u));
}

SlowCallTimer::SlowCallTimer(std::string_view name, TestLog log)
    : name_(testlog_safe_name(name)), start_(std::chrono::steady_clock::now()), log_(std::move(log)) {}

SlowCallTimer::~SlowCallTimer() {
  const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
  const auto total = spent.count() < 0 ? 0 : static_cast<std::uint64_t>(spent.count());
  testlog_record_slow(log_, "in", name_, total / 1000000000u, static_cast<std::uint32_t>(total % 1000000000u));
}

}  // namespace zarvok::app
