/*
 * Checks what the logging layer lets through, how it writes lines as text or JSON, how iteration
 * records are captured, and which colour escapes come out. Filter, format and colour are taken
 * from environment variables, so each test sets these with ScopedEnvironment before it builds a
 * filter, subscriber or style. Captured output goes into a string instead of the terminal.
 */
#include "tarsel/observability/log.h"

#include <gmock/gmock.h>

#include "base/extrema.h"
#include "support/scoped_environment.h"
#include "tarsel/observability/colour.h"
#include "tarsel/observability/iteration_capture.h"
#include "tarsel/observability/log_setup.h"

namespace tarsel {
namespace {

using log::Level;
using testing::ScopedEnvironment;

/// What the environment's subscriber writes while `emit` runs.
std::string written(void (*emit)()) {
  std::string lines;
  // Reads the environment at this point, so the caller's settings must already be in place.
  log::Subscriber subscriber = log::subscriber_from_environment();
  // Writes into `lines`, which is declared before the installed subscriber and so outlives it.
  subscriber.write = [&](std::string_view line) { lines += line; };
  const log::ScopedSubscriber installed(std::move(subscriber));
  emit();
  return lines;
}

TEST(LogFilter, LongestPrefixDecidesAndInvalidTextMeansInfo) {
  // One invalid directive discards the whole text: with "debug,tarsel=loud" debug is refused and
  // info admitted, as for no text. Level names ignore case and blanks after a comma are accepted.
  // Order does not matter, as tarsel::mu beats the shorter tarsel in either place.
  const struct {
    const char* directives;
    Level level;
    std::string_view target;
    bool admitted;
  } cases[] = {
      {"", Level::Info, log::kLinsol, true},
      {"", Level::Debug, log::kLinsol, false},
      {"debug,tarsel=loud", Level::Debug, log::kLinsol, false},
      {"debug,tarsel=loud", Level::Info, log::kLinsol, true},
      {"tarsel::mu=DEBUG, tarsel=error", Level::Debug, log::kMu, true},
      {"tarsel::mu=DEBUG, tarsel=error", Level::Warn, log::kLinsol, false},
      {"trace,tarsel::mu=off", Level::Error, log::kMu, false},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment filter("TARSEL_LOG", c.directives);
    EXPECT_EQ(log::build_env_filter().admits(c.level, c.target), c.admitted) << c.directives;
  }
}

TEST(Log, TextLinesOmitIterationsAndTakeColourFromTheEnvironment) {
  const ScopedEnvironment filter("TARSEL_LOG", "info");
  // An unknown format name falls back to text lines.
  const ScopedEnvironment format("TARSEL_LOG_FORMAT", "jsonl");
  const ScopedEnvironment no_colour("NO_COLOR", "1");
  const ScopedEnvironment not_forced("CLICOLOR_FORCE", "");
  const auto emit = [] {
    log::event(Level::Warn, log::kAlgorithm, "m", {{"k", 2}, {"x", 1.0}, {"s", "t"}, {"b", true}});
    log::info(log::kIteration, "hidden");
  };
  EXPECT_EQ(written(emit), " WARN tarsel::algorithm: m k=2 x=1.0 s=\"t\" b=true\n");

  // NO_COLOR is still set here, so this also shows that CLICOLOR_FORCE=1 outranks it.
  const ScopedEnvironment forced("CLICOLOR_FORCE", "1");
  EXPECT_THAT(written(emit), ::testing::StartsWith("\x1b[38;2;232;122;30m WARN\x1b[0m tarsel::"));
}

TEST(Log, JsonLinesCarryTheirSpans) {
  const ScopedEnvironment filter("TARSEL_LOG", "info");
  const ScopedEnvironment format("TARSEL_LOG_FORMAT", "JsOn");
  const std::string line = written([] {
    const log::Span outer(log::kAlgorithm, "solve");
    log::Span inner(log::kAlgorithm, "iteration", {{"iter", 1}});
    // Recording a field again replaces its value: the line shows iter 2 once. NaN has no JSON form
    // and becomes null.
    inner.record({{"iter", 2}});
    log::event(Level::Info, log::kIteration, "a\"b", {{"mu", base::kNaN}});
  });
  EXPECT_THAT(line, ::testing::ContainsRegex(R"(^\{"timestamp":"[-0-9]{10}T[:0-9]{8}\.[0-9]+Z",)"));
  EXPECT_THAT(line, ::testing::EndsWith(
                        R"("level":"INFO","fields":{"message":"a\"b","mu":null},)"
                        R"("target":"tarsel::iteration","span":{"iter":2,"name":"iteration"},)"
                        R"("spans":[{"name":"solve"},{"iter":2,"name":"iteration"}]})"
                        "\n"));
}

TEST(IterationCapture, KeepsNestedSolvesAndRestorationApart) {
  const auto emit = [](int iteration, std::string_view tag) {
    // Passes ls_trials as a floating-point value on purpose, so the integer field stays 0.
    log::event(Level::Info, log::kIteration, "",
               {{"iter", iteration}, {"mu", 0.5}, {"ls_trials", 3.0}, {"alpha_char", tag}});
  };
  IterationCapture outer;
  emit(0, "");
  {
    // While the inner capture lives it takes the events, and the outer one must not see iteration
    // 7.
    IterationCapture inner;
    emit(7, "f");
    EXPECT_EQ(inner.take().size(), 1U);
  }
  {
    // The event's nearest span is the iteration, so the capture must look further out to find the
    // restoration and skip it.
    const log::Span restoration(log::kRestoration, "restoration");
    const log::Span iteration(log::kAlgorithm, "iteration");
    emit(8, "r");
  }
  emit(1, "μx");

  const auto records = outer.take();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].alpha_char, U' ');
  // Keeps the first character, not the first byte: "μx" gives U'μ', which takes two bytes in
  // UTF-8. An empty tag gives a blank.
  EXPECT_EQ(records[1].alpha_char, U'μ');
  EXPECT_EQ(records[1].iter, 1U);
  EXPECT_EQ(records[1].mu, 0.5);
  EXPECT_EQ(records[1].ls_trials, 0U) << "a field counts only with its own type";
}

TEST(Colour, RampRunsInBothDepths) {
  // COLORTERM is matched with exact case, so "TrueColor" gets palette colours. Values of t outside
  // 0 to 1 and NaN must still yield a valid colour.
  const struct {
    const char* depth;
    char marker;
    double t;
    const char* escapes;
  } cases[] = {
      {"truecolor", 'R', 1, "\x1b[38;2;245;230;200m\x1b[48;2;110;38;14m"},
      {"24bit", 's', -3, "\x1b[38;2;255;224;58m\x1b[48;2;138;109;59m"},
      {"TrueColor", 'x', 0, "\x1b[38;5;160m"},
      {"", 'x', 0.5, "\x1b[38;5;52m"},
      {"", 'x', base::kNaN, "\x1b[38;5;16m"},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment depth("COLORTERM", c.depth);
    // Styling empty text leaves just the opening escapes and the reset.
    EXPECT_EQ(styled("", iteration_cell_style(c.marker, c.t)), std::string(c.escapes) + "\x1b[0m");
  }
  // The palette cube has levels 0, 95, 135 and up. Red 115 lies midway between 95 and 135 and
  // takes the lower, index 1; green 47 is nearer to 0 and blue 48 nearer to 95.
  const TerminalColour ties_go_down = PaletteIndex{16 + 36 * 1 + 6 * 0 + 1};
  EXPECT_EQ(nearest_terminal_colour({115, 47, 48}, false), ties_go_down);
}

}  // namespace
}  // namespace tarsel
