#include "zarvok/app/diag/hitch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "zarvok/app/diag/testlog/writer.hpp"

namespace zarvok::app {
namespace {

using ::testing::MatchesRegex;

// A writer that keeps every line it is given.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
};
class KeepingWriter final : public TestLogWriterOps {
 public:
  explicit KeepingWriter(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
  TestLogResult write(const TestLogMessage& message) override {
    std::lock_guard lock(lines_->mutex);
    if (message.line) lines_->lines.push_back(*message.line);
    return {};
  }
  TestLogResult flush() override { return {}; }
  TestLogResult maintain(const std::atomic<bool>&, const std::atomic<bool>&) override { return {}; }
  TestLogResult prune(const std::atomic<bool>&) override { return {}; }

 private:
  std::shared_ptr<Lines> lines_;
};

struct RunningTestLog {
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
  TestLogNativeState native;
  RunningTestLog() {
    start_test_log_with(native, LocalStateView{}, std::nullopt, std::make_unique<KeepingWriter>(lines), {});
  }
  std::vector<std::string> finish() {
    EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);
    std::lock_guard lock(lines->mutex);
    return lines->lines;
  }
};

TEST(HitchThreshold, ReadFromTheSwitchText) {
  EXPECT_EQ(parse_hitch_threshold(" 25 \t"), 25.0f);
  EXPECT_EQ(parse_hitch_threshold("12.5"), 12.5f);
  EXPECT_EQ(parse_hitch_threshold("abc"), std::nullopt);
  EXPECT_EQ(parse_hitch_threshold("25ms"), std::nullopt);
  EXPECT_EQ(parse_hitch_threshold(""), std::nullopt);
  EXPECT_EQ(parse_hitch_threshold(std::nullopt), std::nullopt);
  HitchCheck fallback(parse_hitch_threshold("abc"));
  EXPECT_FALSE(fallback.detail());
  EXPECT_EQ(fallback.threshold_ms(), 40.0f);
}

TEST(HitchCheckDefault, FramesLongerThanFortyMillisecondsPrintAndRecord) {
  RunningTestLog log;
  HitchCheck check(std::nullopt);
  render_wait_us = 2500;
  ::testing::internal::CaptureStdout();
  check.record(7, 3, 40.0f, 10.0f, 5.0f, 12);  // exactly the threshold: no hitch
  EXPECT_EQ(current_frame.load(), 8u);
  EXPECT_EQ(render_wait_us.load(), 0u);  // taken every frame
  render_wait_us = 2500;
  check.record(8, 3, 40.01f, 10.0f, 5.0f, 12);
  check.record(9, 3, std::nanf(""), 10.0f, 5.0f, 12);  // no hitch either
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string line =
      "hitch frame 8 scene 3: 40.0 ms (main 10.0, frame system 5.0, waited 30.0, render 2.5, players 12)";
  EXPECT_EQ(printed, line + "\n");
  const auto lines = log.finish();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("{\"k\":\"hitch_frame\",\"x\":\"" + line + "\",\"t\":"));
}

TEST(HitchCheckDefault, PrintingStopsAfterTwoThousandLinesButEventsGoOn) {
  RunningTestLog log;
  HitchCheck check(std::nullopt);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 2001; ++i) check.record(i, 1, 50.0f, 1.0f, 1.0f, 1);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2000);
  EXPECT_EQ(printed.find("hitch frame 2000 "), std::string::npos);
  const auto lines = log.finish();
  // Every hitch is offered to the test log: written, or counted in a drop record.
  std::uint64_t events = 0, dropped = 0;
  for (const auto& line : lines) {
    auto record = base::json_parse(line);
    ASSERT_TRUE(record);
    if (*record->find("k")->as_string() == "hitch_frame") ++events;
    if (*record->find("k")->as_string() == "drop") dropped += *record->find("records")->as_u64();
  }
  EXPECT_EQ(events + dropped, 2001u);
}

void busy_for(std::chrono::microseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(HitchCheckDetail, SpanKeysAndSteps) {
  HitchCheck check(25.0f);
  const SpanField pump[] = {{"name", "pump", true}, {"other", "x", true}};
  const SpanField quoted[] = {{"name", "\"pump\"", false}};
  const SpanField quoted_text[] = {{"name", "\"pump\"", true}};
  const SpanStep a = check.new_span("system", pump);
  EXPECT_EQ(check.new_span("system", quoted), a);  // same key "system pump"
  EXPECT_NE(check.new_span("system", quoted_text), a);
  EXPECT_EQ(check.new_span("check_conditions", {}), std::nullopt);
  EXPECT_NE(check.new_span("system", {}), a);
}

TEST(HitchCheckDetail, AHitchListsEachThreadsCostliestSpans) {
  HitchCheck check(25.0f);
  SpanTimeLayer layer(check);
  const SpanField pump[] = {{"name", "pump", true}};
  const SpanStep step = layer.span_time_on_new_span("system", pump);
  const SpanStep quick = layer.span_time_on_new_span("quick", {});
  const SpanStep never = layer.span_time_on_new_span("check_conditions", {});
  {
    TimedSpan outer(&layer, step);
    busy_for(std::chrono::microseconds(1500));
    TimedSpan inner(&layer, quick);  // far below 0.3 ms: left out
    TimedSpan ignored(&layer, never);
  }
  std::thread worker([&] {
    TimedSpan span(&layer, quick);
    busy_for(std::chrono::microseconds(800));
  });
  worker.join();

  hitch_frame_list().drain();
  ::testing::internal::CaptureStdout();
  check.record(5, 1, 30.0f, 20.0f, 10.0f, 2);
  check.record(6, 1, 10.0f, 5.0f, 5.0f, 2);    // no hitch: nothing printed
  check.record(7, 1, 26.0f, 20.0f, 10.0f, 2);  // the tables were cleared by every frame
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const auto newline = printed.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_THAT(printed.substr(0, newline),
              MatchesRegex("hitch frame 5 scene 1: 30\\.0 ms \\(main 20\\.0, frame system 10\\.0, players 2\\) \\| "
                           "main: system pump [0-9]+\\.[0-9] \\| ThreadId\\([0-9]+\\): quick [0-9]+\\.[0-9]"));
  EXPECT_EQ(printed.substr(newline + 1),
            "hitch frame 7 scene 1: 26.0 ms (main 20.0, frame system 10.0, players 2) | \n");
  EXPECT_EQ(hitch_frame_list().drain(), (std::vector<std::uint64_t>{5, 7}));
}

TEST(HitchFrames, TheListStaysBoundedWithoutASampler) {
  HitchFrameList list;
  for (std::uint64_t i = 0; i < HitchFrameList::kLimit + 10; ++i) list.push(i);
  const auto frames = list.drain();
  ASSERT_EQ(frames.size(), HitchFrameList::kLimit);
  EXPECT_EQ(frames.front(), 10u);
  EXPECT_TRUE(list.drain().empty());
}

TEST(RenderWait, KeepsTheLongestWaitUntilTaken) {
  render_wait_us = 0;
  render_wait_stop();  // no start: nothing
  EXPECT_EQ(render_wait_us.load(), 0u);
  render_wait_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  render_wait_stop();
  const std::uint64_t longest = render_wait_us.load();
  EXPECT_GE(longest, 3000u);
  render_wait_start();
  render_wait_stop();  // shorter: the longer one stays
  EXPECT_EQ(render_wait_us.load(), longest);
}

}  // namespace
}  // namespace zarvok::app
