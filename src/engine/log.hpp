// The engine's log: leveled messages with a target (the module that logs). One replaceable sink; the default
// writes "LEVEL target: message" on standard error.
#pragma once

#include <functional>
#include <string_view>

namespace zarvok::engine {

enum class LogLevel { error, warn, info, debug, trace };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

void log(LogLevel level, std::string_view target, std::string_view message);
// Replaces the sink; an empty function restores the default. Returns the previous sink.
LogSink set_log_sink(LogSink sink);
std::string_view log_level_name(LogLevel level);

}  // namespace zarvok::engine
