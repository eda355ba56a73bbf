#include "zarvok/app/values/task_mgr.hpp"

#include <algorithm>

#include "base/embedded.hpp"
#include "zarvok/app/values/lazy_table.hpp"
#include "zarvok/app/values/value_conversions.hpp"

namespace zarvok::app {
namespace {

constexpr std::string_view kAttributeError = "AttributeError";
constexpr std::string_view kIndexError = "IndexError";

std::expected<std::vector<std::uint32_t>, std::string> load_task_ids() {
  base::EmbeddedFile file = base::embedded_file("tables/task_ids.json");
  if (!file.found) return std::unexpected(std::string("compiled task ids: no embedded document tables/task_ids.json"));
  return with_error_text(parse_task_ids(file.text()));
}

// Methods and their argument counts.
struct TaskMethod {
  std::string_view name;
  std::size_t arguments;
};
constexpr TaskMethod kMethods[] = {
    {"c_task_add", 1}, {"c_task_remove", 1}, {"c_task_update", 2}, {"c_task_restore", 3}, {"c_task_rewarded", 2}};

// Ids whose restore the client ignores.
constexpr std::uint32_t kRestoreIgnored[] = {91810, 51810, 51812};

}  // namespace

ValuesResult<std::vector<std::uint32_t>> parse_task_ids(std::string_view text) {
  auto document = parse_table_document("compiled task ids", text);
  if (!document) return std::unexpected(std::move(document.error()));
  const base::JsonArray* array = document->as_array();
  if (!array) return values_error(ValuesError::Kind::Table, "compiled task ids: the document is not an array");
  std::vector<std::uint32_t> ids;
  ids.reserve(array->size());
  for (const base::Json& item : *array) {
    const auto id = table_u64(item);
    if (!id || *id > 0xFFFFFFFFu)
      return values_error(ValuesError::Kind::Table, "compiled task ids: an entry is not a task id");
    ids.push_back(static_cast<std::uint32_t>(*id));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::span<const std::uint32_t> compiled_task_ids() {
  static LazyTable<std::vector<std::uint32_t>> ids(&load_task_ids);
  return ids.get();
}

ValuesResult<std::vector<std::uint32_t>> value_to_task_data(const quandel::codec::WireValue& value) {
  const auto* list = value.as_list();
  if (!list) return values_error(ValuesError::Kind::Conversion, "task data must be a list");
  std::vector<std::uint32_t> data;
  data.reserve(list->size());
  for (const auto& item : *list) {
    auto v = inventory_value_to_u32(item);
    if (!v) return std::unexpected(std::move(v.error()));
    data.push_back(*v);
  }
  return data;
}

std::optional<std::string_view> add_task(TaskTable& table, std::uint32_t id, std::span<const std::uint32_t> known_ids) {
  if (!std::binary_search(known_ids.begin(), known_ids.end(), id)) return kAttributeError;
  table[id] = TaskState{};
  return std::nullopt;
}

TaskCallResult handle_task_call(TaskTable& table, std::string_view method,
                                std::span<const quandel::codec::WireValue> args) {
  // Not-task calls must not force the id list.
  for (const TaskMethod& m : kMethods) {
    if (m.name == method) return handle_task_call(table, method, args, compiled_task_ids());
  }
  return NotTaskCall{};
}

TaskCallResult handle_task_call(TaskTable& table, std::string_view method,
                                std::span<const quandel::codec::WireValue> args,
                                std::span<const std::uint32_t> known_ids) {
  const TaskMethod* found = nullptr;
  for (const TaskMethod& m : kMethods) {
    if (m.name == method) found = &m;
  }
  if (!found) return NotTaskCall{};
  if (args.size() != found->arguments) return TaskCallFailed{"invalid " + std::string(method) + " arguments"};

  const auto id = inventory_value_to_u32(args[0]);
  if (!id) return TaskCallFailed{id.error().message};
  const auto existing = table.find(*id);

  if (method == "c_task_add") return TaskCallHandled{add_task(table, *id, known_ids)};
  if (method == "c_task_remove") {
    if (existing != table.end()) table.erase(existing);
    return TaskCallHandled{};
  }
  if (method == "c_task_rewarded") {
    const auto rewarded = value_to_inventory_u64(args[1]);
    if (!rewarded) return TaskCallFailed{rewarded.error().message};
    if (*rewarded > 0xFFFFFFFFu) return TaskCallFailed{"inventory integer exceeds u32"};
    if (existing != table.end()) existing->second.rewarded = *rewarded != 0;
    return TaskCallHandled{};
  }

  const auto update_data = value_to_task_data(args[1]);
  if (!update_data) return TaskCallFailed{update_data.error().message};
  if (method == "c_task_update") {
    if (existing == table.end()) return TaskCallHandled{};
    if (update_data->empty()) return TaskCallHandled{kIndexError};
    existing->second.progress = (*update_data)[0];
    return TaskCallHandled{};
  }

  // c_task_restore
  const auto rewarded = inventory_value_to_u32(args[2]);
  if (!rewarded) return TaskCallFailed{rewarded.error().message};
  if (std::find(std::begin(kRestoreIgnored), std::end(kRestoreIgnored), *id) != std::end(kRestoreIgnored)) {
    return TaskCallHandled{};
  }
  if (existing == table.end()) {
    if (auto error = add_task(table, *id, known_ids)) return TaskCallHandled{error};
  }
  if (update_data->empty()) return TaskCallHandled{kIndexError};
  TaskState& task = table[*id];
  task.progress = (*update_data)[0];
  task.rewarded = *rewarded != 0;
  return TaskCallHandled{};
}

}  // namespace zarvok::app
