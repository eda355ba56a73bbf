// The task manager: the player's daily, weekly and activity tasks as the server reports them, kept in a table
// of `Native` and served through the five server calls of the task family. Unknown task ids and short data
// lists are answered with the error names the scripts raised ("AttributeError", "IndexError"), which the
// dispatcher reports and otherwise ignores. Game thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quandel/codec/wire_value.hpp"
#include "zarvok/app/values/values_error.hpp"

namespace zarvok::app {

struct TaskState {
  std::uint32_t progress = 0;  // the first number of the task's data list
  bool rewarded = false;
  friend bool operator==(const TaskState&, const TaskState&) = default;
};

// Tasks by id, in id order.
using TaskTable = std::map<std::uint32_t, TaskState>;

// The method is none of the five task calls: the dispatcher goes on matching other handlers.
struct NotTaskCall {
  friend bool operator==(const NotTaskCall&, const NotTaskCall&) = default;
};
// Handled; an error name ("AttributeError", "IndexError") is reported as "<method>: <name>".
struct TaskCallHandled {
  std::optional<std::string_view> error_name;
  friend bool operator==(const TaskCallHandled&, const TaskCallHandled&) = default;
};
// A wrong argument count, kind or range: the text becomes the dispatcher's last error.
struct TaskCallFailed {
  std::string message;
  friend bool operator==(const TaskCallFailed&, const TaskCallFailed&) = default;
};
using TaskCallResult = std::variant<NotTaskCall, TaskCallHandled, TaskCallFailed>;

// COMPILED_TASK_IDS: the ids of every task the client knows, ascending, without repeats (built on first use
// from the embedded list; a broken list stops the program with "compiled task ids").
std::span<const std::uint32_t> compiled_task_ids();
// Reads the id list document: a JSON array of unsigned 32-bit integers followed only by white space.
ValuesResult<std::vector<std::uint32_t>> parse_task_ids(std::string_view text);

// Serves "c_task_add", "c_task_remove", "c_task_update", "c_task_restore" and "c_task_rewarded".
TaskCallResult handle_task_call(TaskTable& table, std::string_view method,
                                std::span<const quandel::codec::WireValue> args);
// The same against a given list of known ids (ascending).
TaskCallResult handle_task_call(TaskTable& table, std::string_view method,
                                std::span<const quandel::codec::WireValue> args,
                                std::span<const std::uint32_t> known_ids);

// Inserts or resets a task; "AttributeError" when the id is not a known task id.
std::optional<std::string_view> add_task(TaskTable& table, std::uint32_t id, std::span<const std::uint32_t> known_ids);

// A list converted element by element to unsigned 32-bit integers; any other kind: "task data must be a list".
ValuesResult<std::vector<std::uint32_t>> value_to_task_data(const quandel::codec::WireValue& value);

}  // namespace zarvok::app
