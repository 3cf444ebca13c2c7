#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarsel {

class VozizCalculatedQuantities;

enum class AdaptiveMuGlobalization : std::uint8_t { KktError, ObjConstrFilter, NeverMonotoneMode };

/// Decides whether the iterates make enough progress for an oracle to go on choosing μ freely.
class AdaptiveMuProgressTest {
 public:
  struct Settings {
    AdaptiveMuGlobalization kind = AdaptiveMuGlobalization::ObjConstrFilter;
    int kkterror_red_iters = 4;         ///< How many recorded errors are remembered.
    double kkterror_red_fact = 0.9999;  ///< The error must fall to this share of one of them.
    double filter_max_margin = 1.0;
    double filter_margin_fact = 1e-5;
  };

  explicit AdaptiveMuProgressTest(const Settings& settings) : settings_(settings) {}

  /// Whether the current iterate improves on the recorded ones.
  [[nodiscard]] bool passes(const VozizCalculatedQuantities& cq) const;

  /// Makes the current iterate one that later ones must improve on.
  void record(const VozizCalculatedQuantities& cq, int iteration);

  /// By how much the current iterate must beat each filter entry.
  [[nodiscard]] double margin(const VozizCalculatedQuantities& cq) const;

  /// The filter as "[(θ, f, iteration), …]".
  [[nodiscard]] std::string filter_text() const;

 private:
  struct ObjConstrFilterEntry {
    double theta;
    double f;
    int iteration;
  };

  [[nodiscard]] bool window_is_full() const;
  [[nodiscard]] bool reduces_kkt_error(const VozizCalculatedQuantities& cq) const;
  [[nodiscard]] bool passes_filter(const VozizCalculatedQuantities& cq) const;

  Settings settings_;
  std::vector<double> kkt_error_window_;  ///< Oldest first.
  std::vector<ObjConstrFilterEntry> obj_constr_filter_;
};

}  // namespace tarsel
