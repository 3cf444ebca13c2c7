#pragma once

#include <vector>

#include "tarsel/nlp/tnlp.h"

namespace tarsel {

/// A lasting copy of what a solver passed to `TNLP::finalize_solution`.
struct CapturedSolution {
  explicit CapturedSolution(const SolutionReport& report)
      : x(report.x.begin(), report.x.end()),
        z_l(report.z_l.begin(), report.z_l.end()),
        z_u(report.z_u.begin(), report.z_u.end()),
        g(report.g.begin(), report.g.end()),
        lambda(report.lambda.begin(), report.lambda.end()),
        obj_value(report.obj_value) {}

  /// What stands in for a solution that never came: every number is `filler`.
  CapturedSolution(std::size_t n, std::size_t m, double filler)
      : x(n, filler), z_l(x), z_u(x), g(m, filler), lambda(g), obj_value(filler) {}

  std::vector<double> x;
  std::vector<double> z_l;
  std::vector<double> z_u;
  std::vector<double> g;
  std::vector<double> lambda;
  double obj_value;
};

}  // namespace tarsel
