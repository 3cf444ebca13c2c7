#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tarsel/algorithm/line_search/backtracking_ls_acceptor.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {

class PdSearchDirCalc;
class VozizNlp;
struct VozizData;

/// The step length of y_c and y_d, in terms of those of x and of the bound multipliers.
enum class AlphaForY : std::uint8_t { Primal, BoundMult, Full, Min, Max };

/// Shortens the step along a search direction until the acceptor is content.
///
/// Three devices help it out. A second-order correction rescues a full step that fails through the
/// curvature of the constraints. After many shortened steps the watchdog takes a few full ones on
/// trust, and goes back if they lead nowhere. When backtracking fails, soft restoration takes
/// steps that merely reduce the error of the primal-dual system.
class BacktrackingLineSearch {
 public:
  struct Settings {
    double alpha_red_factor = 0.5;
    double alpha_min_floor = 1e-12;
    int max_trials = 50;
    AlphaForY alpha_for_y = AlphaForY::Primal;
    bool accept_every_trial_step = false;

    int max_soc = 4;
    double kappa_soc = 0.99;  ///< Each correction must reduce θ to this share.

    int watchdog_shortened_iter_trigger = 10;  ///< 0 switches the watchdog off.
    int watchdog_trial_iter_max = 3;

    double soft_resto_pderror_reduction_factor = 0.9999;  ///< 0 switches soft restoration off.
    int max_soft_resto_iters = 10;
  };

  BacktrackingLineSearch(const Settings& settings,
                         std::unique_ptr<BacktrackingLSAcceptor> acceptor);

  /// True if `data.trial` now holds the next iterate, false if restoration is needed. Either way
  /// the step lengths, `alpha_char` and `ls_trials` of `data` tell what happened. The two limits
  /// are the fraction-to-the-boundary step lengths of `delta`. Without `search_dir` no second-order
  /// correction is tried.
  [[nodiscard]] bool find_acceptable_trial_point(VozizData& data,
                                                 const VozizCalculatedQuantities& cq,
                                                 const IteratesVector& delta, VozizNlp& nlp,
                                                 PdSearchDirCalc* search_dir,
                                                 double alpha_primal_max, double alpha_dual_max);

  [[nodiscard]] BacktrackingLSAcceptor& acceptor() { return *acceptor_; }

 private:
  /// One search: the run it belongs to, its direction and how far that may be followed.
  struct Search {
    VozizData& data;
    const VozizCalculatedQuantities& cq;
    const IteratesVector& delta;
    VozizNlp& nlp;
    PdSearchDirCalc* search_dir;
    double alpha_primal_max;
    double alpha_dual_max;

    [[nodiscard]] LineSearchReference current_reference() const;
    /// Nothing if a measure is not finite at `data.trial`.
    [[nodiscard]] std::optional<Measures> trial_measures() const;
    void record_step(double alpha_primal, double alpha_dual, char letter, int trials) const;
    void record_failure(double last_alpha, int trials) const;
  };

  /// The last trial point of a search.
  struct StepSizeOutcome {
    bool accepted;
    int trial_index;
    double alpha;
  };

  /// Where the watchdog began to take steps on trust.
  struct Watchdog {
    IteratesVector iterate;
    IteratesVector delta;
    LineSearchReference reference;
    int trial_count = 0;
  };

  // Backtracking (backtracking_line_search.cpp).
  bool backtrack(const Search& search, double first_alpha);
  StepSizeOutcome try_step_sizes(const Search& search, const LineSearchReference& reference,
                                 double first_alpha);
  bool try_second_order_correction(const Search& search, const LineSearchReference& reference,
                                   double theta_trial);
  void place_trial_point(const Search& search, double alpha) const;
  bool offer_trial_point(const Search& search, const LineSearchReference& reference,
                         const Measures& trial, double alpha, int trial_index);

  // The watchdog (watchdog.cpp).
  void update_watchdog(const Search& search);
  bool take_watchdog_step(const Search& search);
  bool return_to_watchdog_iterate(const Search& search);

  // Soft restoration (soft_restoration.cpp).
  bool continue_soft_restoration(const Search& search);
  bool soft_restoration_step(const Search& search);

  Settings settings_;
  std::unique_ptr<BacktrackingLSAcceptor> acceptor_;
  bool trace_;

  std::optional<double> last_mu_;
  int shortened_iter_count_ = 0;
  std::optional<Watchdog> watchdog_;
  std::optional<int> soft_resto_iter_count_;  ///< Present during soft restoration.
};

}  // namespace tarsel
