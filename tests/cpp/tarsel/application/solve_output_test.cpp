/*
 * Runs whole solves and compares what they print, log and write to disk with the statistics and
 * iterates captured in the same process. A typical test builds a TestSolve from a known problem
 * and settings, installs its log, environment or directory guards, runs, and then matches the text
 * or bytes. The guards must be alive while the solve runs, because the environment switches and
 * log output matter only then. The last tests read the binary record field by field, so they
 * depend on its exact layout.
 */
#include <gmock/gmock.h>

#include <cstring>

#include "base/number_text.h"
#include "base/text.h"
#include "support/captured_log.h"
#include "support/known_problems.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"
#include "support/test_solve.h"
#include "tarsel/algorithm/callback_context.h"
#include "tarsel/algorithm/iterate_row.h"
#include "tarsel/common/diagnostics.h"
#include "tarsel/common/option_catalogue.h"
#include "tarsel/common/options_documentation.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/nlp/orig_voziz_nlp.h"
#include "tarsel/restoration/resto_voziz_nlp.h"

namespace tarsel::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The status of the run is dropped here, so a test that needs both status and output must check
// the status by other means.
std::string output_of(TestSolve& solve) {
  ::testing::internal::CaptureStdout();
  solve.run();
  return ::testing::internal::GetCapturedStdout();
}

// Drops the final newline first, so that "a\nb\n" gives two lines and no empty third one. The text
// must not be empty, since remove_suffix(1) needs a character to remove. The results are views, so
// callers keep the string in a named variable.
std::vector<std::string_view> lines_of(std::string_view text) {
  text.remove_suffix(1);
  return base::split(text, '\n');
}

TEST(IterationTable, HasARowPerIterateAndAHeaderEveryTenRows) {
  TestSolve solve(rosenbrock(), {{"print_level", 1}});
  const std::string table = output_of(solve);
  const auto lines = lines_of(table);
  int iteration = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 82U);
    EXPECT_EQ(base::words(lines[i]).at(0), i % 11 == 0 ? "iter" : std::to_string(iteration++));
  }
  EXPECT_GT(iteration, 20);
  // Rows run from iterate 0 to iter_count inclusive, hence one more row than iterations.
  EXPECT_EQ(iteration, solve.statistics().iter_count + 1);
  // The objective is unscaled, but the gradient is scaled down to 100.
  EXPECT_EQ(lines.at(1),
            "   0  2.4200000e+01 0.00e+00 1.00e+02   -1.0 0.00e+00      - 0.00e+00 0.00e+00   0");

  TestSolve silent(rosenbrock());
  EXPECT_EQ(output_of(silent), "");
}

TEST(IterationTable, ShowsNotesAndColourOnRequest) {
  const ScopedEnvironment colour("CLICOLOR_FORCE", "1");
  // With max_iter 0 the table is one header and one row, so the pattern can tie the header's end
  // to the row's opening escape, the note after the line search count, and the closing colour
  // reset.
  TestSolve solve(hs71(), {{"print_level", 5}, {"print_info_string", "yes"}, {"max_iter", 0}});
  EXPECT_THAT(output_of(solve), ContainsRegex(" ls\n\x1b.*   0 y\x1b\\[0m\n$"));
}

TEST(IntermediateCallback, AgreesWithTheHistoryAndCanStop) {
  TestSolve solve(hs71(), {{"obj_scaling_factor", 2.0}});
  solve.application.history_enabled = true;
  solve.problem->on_iteration = [](const IntermediateData& data) { return data.iter_count < 4; };
  // The callback sees iterates 0 to 4 and refuses at 4, which ends the run with 5. That last
  // iterate does not reach the history, hence five captured records against four rows.
  EXPECT_EQ(solve.run(), 5);
  ASSERT_EQ(solve.problem->iterations.size(), 5U);
  ASSERT_EQ(solve.statistics().history.size(), 4U);
  for (const IterationRecord& row : solve.statistics().history) {
    const IntermediateData& data = solve.problem->iterations.at(row.iter);
    // The values are compared exactly, not within a tolerance. Only the objective differs: the
    // callback gets it scaled by the factor 2, while the history keeps the problem's own value.
    EXPECT_EQ(std::vector({data.obj_value, data.inf_pr, data.inf_du, data.mu, data.d_norm,
                           data.regularization_size, data.alpha_du, data.alpha_pr}),
              std::vector({2 * row.objective, row.inf_pr, row.inf_du, row.mu, row.d_norm,
                           row.regularization, row.alpha_dual, row.alpha_primal}));
    // The three conditions must hold together on every row after the first; on row 0 no step has
    // been taken, so at least one must fail.
    EXPECT_EQ(row.d_norm > 0 && row.ls_trials > 0 && row.alpha_char != U' ', row.iter > 0);
  }
}

TEST(IntermediateCallback, FindsItsOwnRunInTheContextAlsoAfterANestedSolve) {
  TestSolve solve(hs71());
  solve.problem->on_iteration = [](const IntermediateData& data) {
    // The inner solve has two variables and the outer one four, so n_x() shows whether the outer
    // context came back once the inner solve ended.
    EXPECT_EQ(TestSolve(nearest_on_line()).run(), 0);
    EXPECT_EQ(CallbackContext::current()->nlp().n_x(), 4);
    EXPECT_EQ(CallbackContext::current()->data().iter_count, data.iter_count);
    if (data.iter_count == 2) throw std::runtime_error("from the callback");
    return true;
  };
  EXPECT_THROW(solve.run(), std::runtime_error);
  // The exception leaves through run(), so the context has to be cleared during unwinding as well
  // as on a normal return.
  EXPECT_EQ(CallbackContext::current(), nullptr);
}

TEST(SolveLog, TinyStepsAreMarkedInTheIterationEvents) {
  const CapturedLog log(/*json=*/true);
  // The minimizer is the square root of 2, which no double holds exactly. A tolerance of 1e-30
  // therefore stays out of reach, and the steps shrink until the run ends with 3.
  const Formulas irrational{[](Variables x) { return square(x[0] * x[0] - 2); }, {2}};
  EXPECT_EQ(TestSolve(irrational, {{"tol", 1e-30}}).run(), 3);
  EXPECT_THAT(log.text(), ContainsRegex(R"("ls_trials":0,"alpha_char":"t","resto_kind":"none")"
                                        R"(.*"alpha_char":"T")"));
  // The class [^\n] keeps the match within one line, so the message, its field and the span names
  // from outer to inner must belong to the same event.
  EXPECT_THAT(log.text(), ContainsRegex("kkt solve complete[^\n]*\"regularization\":0.0[^\n]*"
                                        "\"solve\"[^\n]*\"iteration\"[^\n]*\"linear_solve\""));
}

TEST(SolveLog, DirectionTraceNeedsItsSwitch) {
  const CapturedLog log;
  TestSolve(nearest_on_line()).run();
  EXPECT_THAT(log.text(), Not(HasSubstr("[TS_DELTA]")));
  // The guard is created after the first solve, which therefore runs without the variable and must
  // leave no trace.
  const ScopedEnvironment trace("TARSEL_DBG_DELTA", "");
  TestSolve(nearest_on_line()).run();
  // The figures agree with each other: a largest entry of 3 and a norm of 3.162278, the root of 9
  // + 1, leave size 1 for the other of the two variables.
  EXPECT_THAT(log.text(), ContainsRegex("TS_DELTA. iter=0 mu=[^ ]* dx_amax=2.000000e0 ds_amax=.*"
                                        " pert: dx=0.000000e0 .* cq: gradf_amax=6.000000e0 .*"
                                        " bound_mults: .* x_amax=3.000000e0 x_nrm2=3.162278e0\n"));
}

TEST(SolveLog, DirectionTraceBreaksRestorationVectorsIntoTheirBlocks) {
  const CapturedLog log;
  const ScopedEnvironment trace("TARSEL_DBG_DELTA", "");
  EXPECT_EQ(TestSolve(infeasible_circle()).run(), 2);
  EXPECT_THAT(log.text(), ContainsRegex(" dx_orig argmax: i=[01] v=-?[0-9].[0-9]{17}e"));
  EXPECT_THAT(log.text(), HasSubstr(" nc=1.000000e3 pc=1.000000e3 nd=0.000000e0 pd=0.000000e0\n"));
}

TEST(SolveReports, ListTheOptionsBeforeAndTheTimesAfter) {
  struct Recorder : Journal {
    // Each call overwrites the text, so after the run it holds just the last thing printed, which
    // is the timing report.
    void print(int, int, std::string_view given) override { text = given; }
    std::string text;
  };
  const auto journal = std::make_shared<Recorder>();
  TestSolve solve(hs71(), {{"print_user_options", "yes"},
                           {"print_options_documentation", "yes"},
                           {"print_timing_statistics", "yes"},
                           {"max_iter", 50},
                           {"kappa_d", 0.0}});
  solve.application.journalist.add_journal(journal);
  const std::string output = output_of(solve);
  // kappa_d is set after max_iter but listed directly before it, so the list does not follow the
  // order of setting.
  EXPECT_THAT(output, StartsWith("\nList of user-set options:\n\nkappa_d "));
  EXPECT_THAT(output, HasSubstr(" (notused)\nmax_iter 50 (used)\n"));
  EXPECT_THAT(output, HasSubstr("\n# Tarsel options registry\n\n"));
  EXPECT_THAT(output, EndsWith(journal->text));

  const auto lines = lines_of(journal->text);
  // Two heading lines and 18 task rows. The loop below also relies on the rows following the
  // numeric order of TimedTask.
  ASSERT_EQ(lines.size(), 20U);
  for (std::size_t task = 0; task < 18; ++task) {
    const std::string_view row = lines[task + 2];
    SCOPED_TRACE(row);
    const double seconds = (*solve.application.timing)[TimedTask(task)].total_mono_time();
    // Characters 43 to 52 of a row hold the wall time, which is printed rounded, hence the
    // tolerance of a millisecond.
    EXPECT_NEAR(base::parse_double(base::trim(row.substr(43, 10))).value(), seconds, 1e-3);
    const bool idle = row.starts_with("QualityFunctionSearch") || row.starts_with(" Output");
    EXPECT_EQ(seconds > 0, !idle);
  }
}

TEST(SolveReports, DocumentationFollowsItsTwoOptions) {
  TestSolve solve(nearest_on_line(), {{"print_options_documentation", "yes"},
                                      {"print_options_mode", "latex"},
                                      {"print_advanced_options", "yes"}});
  EXPECT_TRUE(output_of(solve).ends_with(
      options_documentation_text(option_catalogue(), PrintOptionsMode::Latex, true)));
}

TEST(IterateRows, HoldTheSelectedIterations) {
  // At the start (0, 2.5) only the second of the nine rows has a residual: its slack is pushed.
  Formulas formulas{[](Variables x) { return square(x[0] - 1) + square(x[1]); }, {0, 2.5}};
  formulas.rows.assign(9, {[](Variables x) { return x[1]; }, {.upper = 10}});
  // At x1 = 2.5 this row exceeds its upper bound 0. Its slack variable starts at -0.01, just
  // inside the bound, so the residual is 2.5 + 0.01 = 2.51. The relaxation factor of 0 below keeps
  // the bound at exactly 0.
  formulas.rows[1].range = {.upper = 0};
  const TemporaryDirectory directory;
  TestSolve solve(formulas, {{"bound_relax_factor", 0.0}});
  // The pairs are inclusive iteration ranges: 0 to 2 gives three iterate rows, and 1 to 1 gives a
  // KKT dump for iteration 1 alone.
  solve.application.diagnostics = std::make_shared<DumpContext>(DumpContext::Settings{
      directory.path(), {{DumpKind::Iterates, {0, 2}}, {DumpKind::Kkt, {1, 1}}}, true});
  ASSERT_EQ(solve.run(), 0);

  const std::string text = read_file(directory / "iterates.jsonl");
  const auto rows = lines_of(text);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0],
            R"({"iter":0,"alpha_pr":0.0,"alpha_du":0.0,"tag":"","restoration":false,)"
            R"("active_mask":"/QE=","x_norm":2.5,"slack_norm_inf":2.51,"slack_norm_2":2.51,)"
            R"("x":[0.0,2.5],"slack":[0.0,2.51,0.0,0.0,0.0,0.0,0.0,0.0,0.0]})");
  EXPECT_THAT(std::string(rows[2]), ContainsRegex(R"("iter":2,.*"tag":"[fh]".*"/wE=")"));
  EXPECT_NE(read_file(directory / "iter_001/kkt_solve_001.jsonl"), "");
}

TEST(IterateRows, ListTheEntriesOfCompoundVectors) {
  const auto problem = std::make_shared<FormulaProblem>(nearest_on_line());
  const auto original = OrigVozizNlp::create(TNLPAdapter::create(problem).value()).value();
  VozizData data;
  RestoVozizNlp elastic(*original, std::make_shared<DenseVector>(2, 0.0), data, {});
  const auto x = std::make_shared<CompoundVector>(std::vector<Index>{2, 1, 1, 0, 0});
  // The flat values fill the blocks in order: 3 and 1 go to the first, 0.5 and 2 to the next two,
  // and the two empty blocks take nothing. The row must list them in that same order.
  write_flat(*x, std::vector{3.0, 1.0, 0.5, 2.0});
  data.curr = IteratesVector::without_values(elastic);
  data.curr->x = x;

  const TemporaryDirectory directory;
  DumpContext diagnostics({directory.path(), {{DumpKind::Iterates, IterSpec::all()}}, true});
  // No solve runs here, so the test has to open the iteration itself before it writes the row.
  diagnostics.begin_iteration();
  write_iterate_row(diagnostics, data, VozizCalculatedQuantities(data, elastic));
  EXPECT_THAT(read_file(directory / "iterates.jsonl"),
              HasSubstr(R"("x":[3.0,1.0,0.5,2.0],"slack":[0.5]})"));
}

// Reads a byte string from front to back; each call continues where the previous one stopped.
class ByteReader {
 public:
  explicit ByteReader(std::string bytes) : bytes_(std::move(bytes)) {}

  // std::exchange yields the old position while moving the cursor on. A read that runs past the
  // end returns fewer bytes but still advances in full, so at_end() then stays false.
  std::string text(std::size_t size) { return bytes_.substr(std::exchange(at_, at_ + size), size); }

  template <class T>
  std::vector<T> numbers(std::size_t count) {
    std::vector<T> values(count);
    const std::string bytes = text(count * sizeof(T));
    // Copying the bytes avoids any alignment demand on the string. Values are taken in the
    // machine's own byte order, and those the file is too short to supply stay zero.
    if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  [[nodiscard]] bool at_end() const { return at_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

TEST(RecordFile, HoldsEveryIterateOfTheOuterSolveOnly) {
  const TemporaryDirectory directory;
  const ScopedEnvironment path("VOZIZ_ITER_DUMP_PATH", directory / "run.bin");
  const ScopedEnvironment name("VOZIZ_ITER_DUMP_NAME", "hs71");
  // This run writes to the same path first, so the checks below also show that a new outer solve
  // replaces the file instead of appending to it.
  TestSolve(rosenbrock()).run();
  TestSolve solve(hs71());
  // A whole solve runs inside every callback; none of its iterates may turn up between the outer
  // records.
  solve.problem->on_iteration = [](const auto&) { return TestSolve(rosenbrock()).run() == 0; };
  ASSERT_EQ(solve.run(), 0);

  ByteReader file(read_file(directory / "run.bin"));
  EXPECT_EQ(file.text(8), "TARSELIT");
  EXPECT_EQ(file.numbers<int>(6), std::vector({1, 4, 2, 0, 0, 4}));
  EXPECT_EQ(file.text(4), "hs71");
  std::vector<double> x;
  for (const IntermediateData& seen : solve.problem->iterations) {
    ASSERT_EQ(file.numbers<int>(2), std::vector({seen.iter_count, 0}));
    const auto reals = file.numbers<double>(14);
    EXPECT_EQ(std::vector({reals[0], reals[2], reals[3], reals[8], reals[9], reals[11], reals[13]}),
              std::vector({seen.mu, seen.alpha_pr, seen.alpha_du, seen.inf_pr, seen.inf_du,
                           seen.inf_du, seen.obj_value}));
    std::vector<std::vector<double>> blocks;
    // Each block is preceded by its own length, and an empty block still has its length of 0.
    for (const int dim : {4, 1, 1, 1, 4, 4, 1, 0}) {
      ASSERT_EQ(file.numbers<int>(1)[0], dim);
      blocks.push_back(file.numbers<double>(dim));
    }
    x = blocks[0];
    EXPECT_EQ(file.numbers<int>(1)[0], 0);
  }
  EXPECT_TRUE(file.at_end());
  // After the loop x comes from the last record, which must be the very point handed back.
  EXPECT_EQ(x, solve.solution().x);
}

TEST(RecordFile, IsLeftAloneByRestorationRuns) {
  const TemporaryDirectory directory;
  const ScopedEnvironment path("VOZIZ_ITER_DUMP_PATH", directory / "run.bin");
  TestSolve solve(infeasible_circle());
  solve.run();
  ASSERT_GT(solve.statistics().restoration_calls, 0);
  // The 124 bytes are 2 ints, 14 doubles and the closing int: 8 + 112 + 4. Eight block lengths add
  // 32 and three block values 24, so a record takes 180 bytes. The header is 8 + 24 = 32 bytes,
  // with no name after it here.
  const std::size_t record_size = 124 + 8 * 4 + 3 * sizeof(double);
  EXPECT_EQ(read_file(directory / "run.bin").size(),
            32 + record_size * solve.problem->iterations.size());
}

TEST(DumpFiles, ThatCannotBeWrittenOnlyWarn) {
  const CapturedLog log;
  // /dev/null is not a directory, so nothing below it can be created, whatever rights the test
  // runs with.
  const ScopedEnvironment path("VOZIZ_ITER_DUMP_PATH", "/dev/null/run.bin");
  TestSolve solve(nearest_on_line());
  solve.application.diagnostics = std::make_shared<DumpContext>(
      DumpContext::Settings{"/dev/null/dumps", {{DumpKind::Iterates, IterSpec::all()}}});
  EXPECT_EQ(solve.run(), 0);
  EXPECT_THAT(log.text(), HasSubstr("iter_dump: failed to open `/dev/null/run.bin` for writing: "));
  EXPECT_THAT(log.text(), HasSubstr("iterate_dump: failed to append iterate row"));
}

}  // namespace
}  // namespace tarsel::testing
