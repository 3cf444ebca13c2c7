#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tarsel/nlp/tnlp.h"

// Requests to a `TNLP` that bring their own arrays. `info` is that problem's own answer.

namespace tarsel {

struct ProblemBounds {
  std::vector<double> x_l;
  std::vector<double> x_u;
  std::vector<double> g_l;
  std::vector<double> g_u;
};

struct StartingPoint {
  std::vector<double> x;
  std::vector<double> z_l;
  std::vector<double> z_u;
  std::vector<double> lambda;
};

/// The arrays of a starting point that one request asks for.
enum class StartingValues { Primal, ConstraintMultipliers, AllMultipliers };

[[nodiscard]] std::optional<ProblemBounds> query_bounds(TNLP& tnlp, const NlpInfo& info);

/// Whatever the problem does not write is 0.
[[nodiscard]] std::optional<StartingPoint> query_starting_point(
    TNLP& tnlp, const NlpInfo& info, StartingValues wanted = StartingValues::Primal);

/// The m values g(x) for a final report: NaN if the evaluation fails, since zeros look feasible.
[[nodiscard]] std::vector<double> query_constraints(TNLP& tnlp, Index m, std::span<const double> x,
                                                    bool new_x);

}  // namespace tarsel
