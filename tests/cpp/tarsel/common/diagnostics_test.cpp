/*
 * Drives the dump context and the timers as a solver loop would, then reads the results back from
 * disk and from the report. Iterations advance before files are made, because the current
 * iteration picks the folder a file lands in. Each test owns a temporary folder or a fresh timing
 * object, so nothing carries over between tests.
 */
#include "tarsel/common/diagnostics.h"

#include <gmock/gmock.h>

#include "support/temporary_directory.h"
#include "tarsel/common/timing_statistics.h"

namespace tarsel {
namespace {

using testing::read_file;
using testing::TemporaryDirectory;

TEST(DumpContext, FilesDumpsUnderTheSelectedIterations) {
  const TemporaryDirectory folder;
  DumpContext context({.base = folder.path(), .selection = {{DumpKind::Kkt, {.hi = 1}}}});
  // A pass asks before it advances, so the three passes see no iteration, iteration 0 and
  // iteration 1. With hi = 1 that gives false, true, true, and iteration 2 is past the range.
  for (const bool selected : {false, true, true}) {
    EXPECT_EQ(context.should_dump(DumpKind::Kkt), selected);
    EXPECT_FALSE(context.should_dump(DumpKind::Iterates));
    context.begin_iteration();
    EXPECT_EQ(context.next_kkt_index(), 1);
  }
  EXPECT_FALSE(context.should_dump(DumpKind::Kkt));

  context.enter_restoration();
  context.begin_iteration();
  context.create_dump_file("inner")->write("r");
  context.leave_restoration();
  context.create_dump_file("outer")->write("o");
  EXPECT_EQ(read_file(folder / "resto/parent_iter_002/iter_000/inner"), "r");
  EXPECT_EQ(read_file(folder / "iter_002/outer"), "o");
  // The outer iteration already handed out index 1 in the last pass, so 2 shows that the inner
  // begin_iteration did not reset the outer counter.
  EXPECT_EQ(context.next_kkt_index(), 2);
}

TEST(DumpContext, StartsTheRowsAfreshAndSurvivesAnUnusableFolder) {
  const TemporaryDirectory folder;
  // The second solve reuses the folder; had it appended to the first solve's rows, the file would
  // hold four lines.
  for (int solve = 0; solve < 2; ++solve) {
    DumpContext context({.base = folder.path()});
    EXPECT_FALSE(context.append_iterate_row("a"));
    EXPECT_FALSE(context.append_iterate_row("b"));
    EXPECT_EQ(read_file(folder / "iterates.jsonl"), "a\nb\n");
  }
  DumpContext under_a_file({.base = folder / "iterates.jsonl/x"});
  EXPECT_FALSE(under_a_file.create_dump_file("y"));
  EXPECT_EQ(under_a_file.append_iterate_row("a"), std::errc::not_a_directory);
}

TEST(TimingStatistics, RunsOnlyTheTimersThatWillBeRead) {
  TimingStatistics timing(/*reported=*/false);
  const Timer& overall = timing[TimedTask::OverallAlgorithm];
  {
    const auto whole = timed(&timing, TimedTask::OverallAlgorithm);
    const auto part = timed(&timing, TimedTask::UpdateHessian);
    while (overall.total_cpu_time() == 0) continue;
  }
  const double total = overall.total_mono_time();
  EXPECT_GT(total, 0);
  EXPECT_EQ(overall.total_mono_time(), total) << "an ended timer stands still";
  EXPECT_THAT(timing_statistics_report(timing),
              ::testing::HasSubstr("\n UpdateHessian......................:           0.000s\n"));
}

}  // namespace
}  // namespace tarsel
