#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tarsel/qp/working_set.h"

namespace tarsel::qp {

/// Numerical failures are no status: they travel as a `QpError`.
enum class QpStatus : std::uint8_t { Optimal, Infeasible, Unbounded, MaxIter };

constexpr std::string_view to_string(QpStatus status) {
  switch (status) {
    case QpStatus::Optimal:
      return "optimal";
    case QpStatus::Infeasible:
      return "infeasible";
    case QpStatus::Unbounded:
      return "unbounded";
    case QpStatus::MaxIter:
      return "max-iter";
  }
  return "numerical-error";
}

/// A point and the constraints that are held at it.
struct QpWarmStart {
  std::vector<double> x;
  WorkingSet working_set;
};

/// The answer of the active-set solver.
///
/// At an optimum Hx + g + Aᵀy − z = 0, with y and z zero outside the working set. Rows and
/// variables thus have opposite signs: at a lower bound y ≤ 0 but z ≥ 0.
struct ActiveSetQpResult {
  std::vector<double> x;
  std::vector<double> y = {};
  std::vector<double> z = {};
  WorkingSet working_set = {};
  std::chrono::nanoseconds elapsed = {};
  Index working_set_changes = 0;
  Index kkt_solves = 0;    ///< With Schur updates, only those that needed a factorization.
  Index schur_count = 0;   ///< The changes that were made by Schur updates.
  bool elastic = false;    ///< Elastic mode produced the answer.
  double objective = 0.0;  ///< −∞ if unbounded.
  QpStatus status = QpStatus::Optimal;
};

}  // namespace tarsel::qp
