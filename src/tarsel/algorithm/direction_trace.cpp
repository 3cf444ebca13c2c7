/*
 * Writes the debug lines for one search direction in three steps: the direction itself, the shifts
 * and calculated quantities behind it, and the iterate it starts from. A short-lived object holds
 * references to the run's state, turns norms into text and sends it through one function that adds
 * the tag and the iteration number. Block-by-block lines appear only for compound vectors with
 * enough blocks, so other problems give a shorter trace. A direction and a current iterate must
 * both exist by then.
 */
#include "tarsel/algorithm/direction_trace.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/number_text.h"
#include "tarsel/linalg/compound_vector.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

constexpr int kDigits = 6;
// Seventeen significant digits identify a double uniquely, so numbers printed this way can be
// compared exactly between two runs.
constexpr int kAllDigits = 17;
// `block_norms` matches these names to blocks by index alone, so their order must be that of the
// blocks in the compound vector.
constexpr std::array<std::string_view, 5> kRestorationBlocks{"orig", "nc", "pc", "nd", "pd"};

using NamedNumber = std::pair<std::string_view, double>;
using Norm = double (Vector::*)() const;

// The leading space lets entries be joined without separators, and lets them follow a heading that
// ends in a colon.
std::string entry(std::string_view name, double value, int digits = kDigits) {
  return base::format(" {}={}", name, base::exponent_text(value, digits));
}

std::string entries(std::initializer_list<NamedNumber> numbers, int digits = kDigits) {
  std::string text;
  for (const auto& [name, value] : numbers) text += entry(name, value, digits);
  return text;
}

// The name "c" gives " c_amax=... c_nrm2=...".
std::string both_norms(std::string_view name, const Vector& vector) {
  return entry(base::format("{}_amax", name), vector.amax()) +
         entry(base::format("{}_nrm2", name), vector.nrm2());
}

/// Where the first entry of largest magnitude lies, and its value.
std::string largest_entry(const DenseVector& vector) {
  const auto values = vector.values();
  std::size_t position = 0;
  double largest = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The strict comparison keeps the first of equal magnitudes, and its negation also passes over
    // NaN. For {1, -3, 3} the result is i=1 with v=-3, sign included. If nothing exceeds zero,
    // position 0 is reported.
    if (!(std::abs(values[i]) > largest)) continue;
    position = i;
    largest = std::abs(values[i]);
  }
  return base::format(" i={}", position) + entry("v", values[position], kAllDigits);
}

/// The user's variables within a restoration vector, if they are stored one by one.
const DenseVector* original_block(const Vector& vector) {
  const auto* compound = vector.as<CompoundVector>();
  // A vector that is not compound gives null here, so the "_orig" lines are left out for it.
  if (compound == nullptr || compound->n_comps() == 0) return nullptr;
  return compound->comp(0).homogeneous() ? nullptr : &compound->comp(0);
}

// Keeps references only, so it must not outlive the data and quantities it was built from.
class DirectionTrace {
 public:
  DirectionTrace(const VozizData& data, const VozizCalculatedQuantities& cq)
      : data_(data), cq_(cq) {}

  void direction(const IteratesVector& delta) const {
    line(entries({{"mu", data_.mu},
                  {"dx_amax", delta.x->amax()},
                  {"ds_amax", delta.s->amax()},
                  {"dyc_amax", delta.y_c->amax()},
                  {"dyd_amax", delta.y_d->amax()},
                  {"dzL_amax", delta.z_l->amax()},
                  {"dzU_amax", delta.z_u->amax()},
                  {"dvL_amax", delta.v_l->amax()},
                  {"dvU_amax", delta.v_u->amax()}}));
    // The same blocks are logged in three norms: the largest entry alone cannot tell one big
    // component from many of similar size.
    block_norms(" dx_blocks_amax:", *delta.x, &Vector::amax);
    block_norms(" dx_blocks_nrm2:", *delta.x, &Vector::nrm2);
    block_norms(" dx_blocks_asum:", *delta.x, &Vector::asum);
    if (const DenseVector* dx = original_block(*delta.x)) {
      line(base::format(" dx_orig argmax:{} (n={})", largest_entry(*dx), dx->dim()));
    }
  }

  void system() const {
    // In this line "dx" and "ds" are the shifts applied to the system, not parts of the direction;
    // the "pert:" heading tells them apart.
    const PdPerturbation& shifts = data_.perturbation;
    line(" pert:" + entries({{"dx", shifts.delta_x},
                             {"ds", shifts.delta_s},
                             {"dc", shifts.delta_c},
                             {"dd", shifts.delta_d}}));
    // The entry named "d" holds the norms of d − s, the residual of the slack equation, not of d
    // itself.
    line(" cq:" + both_norms("gradf", cq_.curr_grad_f()) +
         both_norms("gradlag", cq_.curr_grad_lag_x()) + both_norms("c", cq_.curr_c()) +
         both_norms("d", cq_.curr_d_minus_s()) + both_norms("sigx", cq_.curr_sigma_x()) +
         both_norms("sigs", cq_.curr_sigma_s()));
    block_norms(" gradf_blocks_amax:", cq_.curr_grad_f(), &Vector::amax);
  }

  void iterate(const IteratesVector& curr) const {
    line(" bound_mults:" +
         entries({{"zL_amax", curr.z_l->amax()},
                  {"zU_amax", curr.z_u->amax()},
                  {"vL_amax", curr.v_l->amax()},
                  {"vU_amax", curr.v_u->amax()}}) +
         both_norms("s", *curr.s) + both_norms("x", *curr.x));
    block_norms(" zL_blocks_amax:", *curr.z_l, &Vector::amax);
    // These blocks are numbered and logged with their dimensions, so they show up whatever their
    // count, even where `block_norms` would print nothing.
    if (const auto* z_u = curr.z_u->as<CompoundVector>()) upper_multiplier_blocks(*z_u);
    block_norms(" sigx_blocks_amax:", cq_.curr_sigma_x(), &Vector::amax);
    if (const DenseVector* x = original_block(*curr.x)) {
      // All digits are used here, unlike in the other norms, since this line pins down the point
      // itself.
      line(" curr_x_orig argmax:" + largest_entry(*x) +
           entries({{"amax", x->amax()}, {"nrm2", x->nrm2()}}, kAllDigits));
    }
  }

 private:
  // `text` has to bring its own leading space: in iteration 3, " zU_ncomps=5" becomes "[TS_DELTA]
  // iter=3 zU_ncomps=5".
  void line(std::string_view text) const {
    log::debug(log::kAlgorithm, "[TS_DELTA] iter={}{}", data_.iter_count, text);
  }

  void block_norms(std::string text, const Vector& vector, Norm norm) const {
    const auto* compound = vector.as<CompoundVector>();
    // Fewer than five blocks means that the names do not apply, and nothing is logged. Of a longer
    // vector only the first five blocks are shown.
    if (compound == nullptr || compound->comps().size() < kRestorationBlocks.size()) return;
    for (std::size_t i = 0; i < kRestorationBlocks.size(); ++i) {
      const Vector& block = compound->comps()[i];
      text += entry(kRestorationBlocks[i], (block.*norm)());
    }
    line(text);
  }

  void upper_multiplier_blocks(const CompoundVector& z_u) const {
    line(base::format(" zU_ncomps={}", z_u.n_comps()));
    for (Index i = 0; i < z_u.n_comps(); ++i) {
      line(entry(base::format("zU_block[{}]_amax", i), z_u.comp(i).amax()) +
           base::format(" dim={}", z_u.comp(i).dim()));
    }
  }

  const VozizData& data_;
  const VozizCalculatedQuantities& cq_;
};

}  // namespace

void trace_direction(const VozizData& data, const VozizCalculatedQuantities& cq) {
  const DirectionTrace trace(data, cq);
  // The direction must have been computed already; its presence is not tested here.
  trace.direction(data.delta.value());
  trace.system();
  trace.iterate(cq.require_curr());
}

}  // namespace tarsel
