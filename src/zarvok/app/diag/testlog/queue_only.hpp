// For tests: a test log without a writer thread, whose queued lines the test reads back.
#pragma once

#include <string>
#include <vector>

#include "zarvok/app/diag/testlog/shared.hpp"

namespace zarvok::app::test_support {

struct QueueOnly {
  std::shared_ptr<TestLogShared> shared = std::make_shared<TestLogShared>();
  TestLogSegmentRef segment = new_test_log_segment(1.0, 0.0, {});
  TestLog log{shared};

  QueueOnly() { shared->admission.segment = segment; }

  // Lines waiting in the queue; a message without a line (a new file) shows as "<open>".
  std::vector<std::string> drain() {
    std::vector<std::string> lines;
    TestLogMessage message;
    while (shared->queue.try_pop(message)) lines.push_back(message.line.value_or("<open>"));
    return lines;
  }
};

}  // namespace zarvok::app::test_support
