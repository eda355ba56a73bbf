// The per-thread test-log context: whose events the recorder is looking at, or that it must record nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

// The local player's entity, shared by every set context of a run; used on the game thread only.
struct LocalEntityCell {
  bool present = false;
  std::uint64_t id = 0;
};

// Refreshes the cell from the combat registry: present with the row's identifier when the match has a local
// entity and a row for it, absent otherwise.
void refresh_local_entity(LocalEntityCell& cell, std::optional<std::uint64_t> local_row_id);

struct TestLogContextSet {
  TestLog log;
  std::shared_ptr<LocalEntityCell> local_entity;
};
struct TestLogContextMuted {};

// none (monostate), set, or muted.
using TestLogContext = std::variant<std::monostate, TestLogContextSet, TestLogContextMuted>;

// Replaces the calling thread's context and returns the previous one, to be handed back to
// restore_test_log_context when the scope ends. Inside a muted scope a set context is discarded.
TestLogContext testlog_set_context(TestLogContext context);
// Puts a context back, whatever the current one is.
void restore_test_log_context(TestLogContext previous);

// The calling thread's context.
const TestLogContext& testlog_current_context();
bool testlog_context_muted();

// Sets a context for the lifetime of the scope.
class TestLogContextScope {
 public:
  explicit TestLogContextScope(TestLogContext context) : previous_(testlog_set_context(std::move(context))) {}
  ~TestLogContextScope() { restore_test_log_context(std::move(previous_)); }
  TestLogContextScope(const TestLogContextScope&) = delete;
  TestLogContextScope& operator=(const TestLogContextScope&) = delete;

 private:
  TestLogContext previous_;
};

}  // namespace zarvok::app
