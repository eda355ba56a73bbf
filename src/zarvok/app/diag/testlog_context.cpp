#include "zarvok/app/diag/testlog_context.hpp"

namespace zarvok::app {

namespace {
thread_local TestLogContext t_context;
}

void refresh_local_entity(LocalEntityCell& cell, std::optional<std::uint64_t> local_row_id) {
  cell.present = local_row_id.has_value();
  cell.id = local_row_id.value_or(0);
}

TestLogContext testlog_set_context(TestLogContext context) {
  if (std::holds_alternative<TestLogContextMuted>(t_context) && std::holds_alternative<TestLogContextSet>(context)) {
    return TestLogContextMuted{};  // stays muted; the caller's restore puts muted back
  }
  t_context.swap(context);
  return context;  // now the previous one
}

void restore_test_log_context(TestLogContext previous) { t_context = std::move(previous); }

const TestLogContext& testlog_current_context() { return t_context; }

bool testlog_context_muted() { return std::holds_alternative<TestLogContextMuted>(t_context); }

}  // namespace zarvok::app
