#pragma once

#include <optional>

#include "tarsel/linalg/vector.h"

namespace tarsel {

struct IteratesVector;

/// Remembers where restorations began and ended, to tell when another one would be futile.
class RestorationHistory {
 public:
  struct Settings {
    double same_point_tol = 1e-10;  ///< Of ‖a − b‖ / (1 + ‖b‖), for x and for s.
    int max_entries_at_recovery = 9;
    int max_feasible_entries = 2;
  };

  /// Counts an entry at `point`. True if the last restoration began there too, or if the run has
  /// too often been unable to leave the point that restoration gave it.
  [[nodiscard]] bool is_cycling(const IteratesVector& point);

  /// Counts an entry. True if too many in a row have had no infeasibility to remove.
  [[nodiscard]] bool keeps_entering_feasible(bool feasible);
  [[nodiscard]] int feasible_entries() const { return feasible_entries_; }

  void record_entry(const IteratesVector& point);
  void record_recovery(const IteratesVector& point);

  /// A successful line search shows that the run is not going round in circles.
  void forget_points();

 private:
  struct PrimalPoint {
    SharedVector x;
    SharedVector s;
  };
  struct Distances {
    double x;
    double s;
  };

  [[nodiscard]] static Distances distances(const IteratesVector& point, const PrimalPoint& earlier);
  [[nodiscard]] bool are_negligible(Distances apart) const;
  [[nodiscard]] bool is_at_last_entry(const IteratesVector& point) const;
  [[nodiscard]] bool is_at_recovery(const IteratesVector& point) const;

  Settings settings_;
  std::optional<PrimalPoint> entry_;
  std::optional<PrimalPoint> recovery_;
  int entries_at_recovery_ = 0;
  int feasible_entries_ = 0;
};

}  // namespace tarsel
