/*
 * Replays short histories of factorization outcomes against a fresh perturbation handler and
 * checks the diagonal shifts it answers with. Each event string drives one handler and one
 * VozizData, so the shifts, the recorded regularization and the notes in info_string build up over
 * the whole string. The table compares the answer to the last event, and a second test reads the
 * trace in the log.
 */
#include "tarsel/kkt/perturbation_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

constexpr double kDeltaC = 1e-10;  ///< 1e-8·μ^¼ for μ = 1e-8.

/// Plays events to a new handler: N is a new system, S a singular one, W one of wrong inertia.
struct Replay {
  explicit Replay(const std::string& events) {
    data.mu = 1e-8;
    // Characters other than N, S and W match no branch, so the spaces in an event string only
    // group it for the reader.
    for (const char event : events) {
      if (event == 'N') shifts = handler.perturb_for_new_system(data);
      if (event == 'S') shifts = handler.perturb_for_singularity(data);
      if (event == 'W') shifts = handler.perturb_for_wrong_inertia(data);
    }
  }

  PDPerturbationHandler handler;
  VozizData data;
  // The answer to the latest event; it is empty once the handler has no further shift to offer.
  std::optional<PdPerturbation> shifts;
};

TEST(PDPerturbationHandler, ChoosesShiftsFromTheHistoryOfTheRun) {
  const std::string past_the_limit(14, 'W');  // From 1e-4 by factors of 100 to 1e22.
  // In "NW NWWW" the first system ends at 1e-4, the next starts at a third of that, and two more
  // rejections multiply by 8 each, hence the 64. After seven such steps the shift is 2^21/3, about
  // 7e5, times the earlier one, and the next factor is 100.
  const struct {
    std::string events;
    double delta_x;
    double delta_c;
    const char* notes;
  } cases[] = {
      {"N", 0, 0, ""},
      {"N N N", 0, 0, "Nhj "},
      {"NWW", 1e-2, 0, "Nhj "},
      {"NW N NW", 1e-4 / 3, 0, "Nhj "},
      {"NW NWWW", 1e-4 / 3 * 64, 0, "Nhj "},
      {"NW NWWWWWWWW W", 1e-4 / 3 * 0x1p21 * 100, 0, "Nhj "},
      {"N NS", 0, kDeltaC, "Nhj L"},
      {"N NSS", 1e-4, kDeltaC, "Nhj L"},
      {"NS", 0, kDeltaC, ""},
      {"NSS", 1e-4, 0, ""},
      {"NSSS", 1e-2, kDeltaC, ""},
      {"NS NS NS N", 0, kDeltaC, "Nh LLDj Ll"},
      {"NSS NS NS N", 1e-4 / 27, 0, "Nj Dh "},
      {"NSSS NSSS NSSS N", 1e-2 * (8.0 / 3) * (8.0 / 3) / 3, kDeltaC, "LLDhj Ll"},
      {"N" + past_the_limit, 1e-4, kDeltaC, "Nhj dx"},
      // The Hessian is undetermined again and no test runs; the shift must still move on.
      {"NSS" + past_the_limit.substr(1) + "S", 1e-2, kDeltaC, "Nj Dh dx"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.events);
    const Replay replay(test.events);
    const PdPerturbation shifts = replay.shifts.value();
    EXPECT_DOUBLE_EQ(shifts.delta_x, test.delta_x);
    EXPECT_DOUBLE_EQ(shifts.delta_c, test.delta_c);
    EXPECT_EQ(shifts.delta_s, shifts.delta_x);
    EXPECT_EQ(shifts.delta_d, shifts.delta_c);
    EXPECT_EQ(replay.data.regularization, shifts.delta_x);
    EXPECT_EQ(replay.data.info_string, test.notes);
  }
  // The first 14 rejections end in a restart at 1e-4 with delta_c set. Thirteen more reach 1e22
  // again, and then no fallback is left.
  EXPECT_FALSE(Replay("N" + past_the_limit + past_the_limit.substr(1)).shifts);
}

TEST(PDPerturbationHandler, TracesWrongInertiaOnRequest) {
  const testing::ScopedEnvironment variable("TARSEL_DBG_PERT", "");
  const testing::CapturedLog log;
  const Replay replay("NWW");
  // This line belongs to the second W: dx_curr is the 1e-4 just rejected, while dx_last is still
  // zero because no later system has confirmed a shift.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("[PERT] iter=0 WRONG_INERTIA mu=1.00e-8 "
                                               "dx_last=0.00e0 dx_curr=1.00e-4"));
}

}  // namespace
}  // namespace tarsel
