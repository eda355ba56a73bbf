#include "base/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zarvok::base {
namespace {

struct LogState {
  std::mutex mutex;
  LogSink sink;
  std::vector<std::pair<std::string, LogLevel>> levels;  // per target prefix
};

// Never destroyed: threads may still log while static destructors run at exit.
LogState& state() {
  static auto* s = new LogState();
  return *s;
}

bool target_under(std::string_view target, std::string_view prefix) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

LogLevel max_level_locked(const LogState& s, std::string_view target) {
  LogLevel level = LogLevel::trace;
  std::size_t best = 0;
  bool found = false;
  for (const auto& [prefix, max] : s.levels) {
    if (target_under(target, prefix) && (!found || prefix.size() >= best)) {
      best = prefix.size();
      level = max;
      found = true;
    }
  }
  return level;
}

void write(const LogRecord& record) {
  LogSink sink;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (record.level > max_level_locked(s, record.target)) return;
    sink = s.sink;
  }
  if (sink) {
    sink(record);
    return;
  }
  std::string line = format_log_record(record);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "LOG";
}

std::string format_log_record(const LogRecord& record) {
  if (!record.tagged) return std::string(record.message);
  return fmt::format("{} {}: {}", log_level_name(record.level), record.target, record.message);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  write(LogRecord{level, target, message, true});
}

void log_line(LogLevel level, std::string_view target, std::string_view line) {
  write(LogRecord{level, target, line, false});
}

bool log_enabled(LogLevel level, std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return level <= max_level_locked(s, target);
}

void set_log_level(std::string_view target, LogLevel max_level) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [prefix, max] : s.levels) {
    if (prefix == target) {
      max = max_level;
      return;
    }
  }
  s.levels.emplace_back(std::string(target), max_level);
}

LogSink set_log_sink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.sink, std::move(sink));
}

}  // namespace zarvok::base
