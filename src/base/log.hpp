// The one log of the program: records with a level and a target (the module that writes them) go to one
// replaceable sink.
//
// Two kinds of record:
//   - tagged (`log`, `log_error` ... `log_trace`): the default sink writes "LEVEL target: message";
//   - lines (`log_line`): the message is the whole text the program shows ("testlog: cannot write ..."), and the
//     default sink writes it exactly as it is.
// Either way the sink sees the level and the target, so one filter and one sink serve every record. The default
// sink writes each record as one line on standard error, in one write. Levels are filtered per target before
// the sink is called: `set_log_level("zarvok::fs", LogLevel::warn)` drops info and below for that target and
// every target under it ("zarvok::fs::cache"); the longest matching prefix wins; with none set, every record
// passes. All functions are thread-safe.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>
#include <utility>

namespace zarvok::base {

enum class LogLevel { error, warn, info, debug, trace };

struct LogRecord {
  LogLevel level = LogLevel::info;
  std::string_view target;
  std::string_view message;
  bool tagged = true;  // false: `message` is the whole line
};

using LogSink = std::function<void(const LogRecord& record)>;

// True when a record of `level` for `target` would reach the sink.
bool log_enabled(LogLevel level, std::string_view target);

void log(LogLevel level, std::string_view target, std::string_view message);
void log_line(LogLevel level, std::string_view target, std::string_view line);

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(LogLevel::error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(LogLevel::warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(LogLevel::info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(LogLevel::debug, target))
    log(LogLevel::debug, target, fmt::format(format, std::forward<Args>(args)...));
}

// Keeps records of `target` (and the targets under it) up to `max_level`.
void set_log_level(std::string_view target, LogLevel max_level);

// Replaces the sink; an empty function restores the default. Returns the previous sink (empty when it was the
// default).
LogSink set_log_sink(LogSink sink);

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

// What the default sink writes for `record`, without the line feed.
std::string format_log_record(const LogRecord& record);

}  // namespace zarvok::base
