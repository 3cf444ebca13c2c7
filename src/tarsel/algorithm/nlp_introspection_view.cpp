/*
 * Implements the parts of the debugger's view that need more than a plain read: blocks, residuals,
 * the last captured linear solve, edits and snapshots. Reads come from the solver's data and
 * calculated quantities and answer with an empty value while there is no iterate or KKT snapshot.
 * Edits are checked first and then written into the same data, so a refused edit changes nothing.
 * A snapshot taken here can be put back only through restore_snapshot, which recognizes it by its
 * concrete type.
 */
#include "tarsel/algorithm/nlp_introspection_view.h"

#include <cmath>
#include <cstddef>

#include "base/format.h"
#include "base/number_text.h"
#include "tarsel/algorithm/iteration_summary.h"
#include "tarsel/linalg/flat.h"

namespace tarsel {
namespace {

// Listed in the order of BoundKind, by which read_slack indexes them.
constexpr PerBoundKind<std::string_view> kSlackNames{{"x_l", "x_u", "s_l", "s_u"}};

class NlpIterateSnapshot final : public IterateSnapshot {
 public:
  // `value()` throws if there is no current iterate, so snapshot() tests for one first.
  explicit NlpIterateSnapshot(const VozizData& data)
      : iterate_(data.curr.value()), mu_(data.mu), tau_(data.tau), iter_count_(data.iter_count) {}

  int current_iteration() const override { return iter_count_; }
  double mu() const override { return mu_; }
  std::optional<std::vector<double>> read_block(std::string_view name) const override {
    return iterate_.read_block(name);
  }

  // Puts back exactly the four values saved at construction; everything else in `data` stays as it
  // is.
  void restore(VozizData& data) const {
    data.curr = iterate_;
    data.mu = mu_;
    data.tau = tau_;
    data.iter_count = iter_count_;
  }

 private:
  IteratesVector iterate_;
  double mu_;
  double tau_;
  int iter_count_;
};

// Indices start at 0 in each call, so an entry is identified by its kind and index together. Two
// equalities followed by three inequalities give the indices 0, 1, 0, 1, 2.
void append_residuals(const Vector& values, ResidualKind kind, std::vector<ResidualEntry>& list) {
  std::size_t index = 0;
  for (const double value : read_flat(values)) list.push_back({index++, value, kind});
}

std::string unknown_block(std::string_view name) {
  std::string names;
  for (const std::string_view known : kBlockNames) {
    // `names` is empty only for the first block, which therefore gets no comma in front.
    names += base::format(R"({}"{}")", names.empty() ? "" : ", ", known);
  }
  return base::format("unknown block `{}` (expected one of [{}])", name, names);
}

}  // namespace

// The qualification is needed: inside the class, the bare name would find this member and not the
// free function.
double NlpIntrospectionView::unscaled_objective() const { return tarsel::unscaled_objective(cq_); }

std::vector<BlockDimension> NlpIntrospectionView::block_names() const {
  std::vector<BlockDimension> blocks;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    // Before the first iterate the names are still listed, each with dimension 0.
    const Index dim = data_.curr ? data_.curr->block(i)->dim() : 0;
    blocks.push_back({kBlockNames[i], static_cast<std::size_t>(dim)});
  }
  return blocks;
}

SolverIntrospection::Values NlpIntrospectionView::read_block(std::string_view name) const {
  return data_.curr ? data_.curr->read_block(name) : std::nullopt;
}

SolverIntrospection::Values NlpIntrospectionView::read_direction_block(
    std::string_view name) const {
  return data_.delta ? data_.delta->read_block(name) : std::nullopt;
}

SolverIntrospection::Values NlpIntrospectionView::read_slack(std::string_view name) const {
  for (const BoundKind kind : kBoundKinds) {
    if (kSlackNames[kind] == name) return read_flat(cq_.curr_slack(kind));
  }
  return std::nullopt;
}

SolverIntrospection::Residuals NlpIntrospectionView::primal_residuals() const {
  std::vector<ResidualEntry> list;
  append_residuals(cq_.curr_c(), ResidualKind::EqualityConstraint, list);
  append_residuals(cq_.curr_d_minus_s(), ResidualKind::InequalityConstraint, list);
  return list;
}

SolverIntrospection::Residuals NlpIntrospectionView::dual_residuals() const {
  std::vector<ResidualEntry> list;
  append_residuals(cq_.curr_grad_lag_x(), ResidualKind::StationarityX, list);
  append_residuals(cq_.curr_grad_lag_s(), ResidualKind::StationarityS, list);
  return list;
}

std::optional<LinearSolveSummary> NlpIntrospectionView::linear_solve_summary() const {
  if (!data_.kkt_snapshot) return std::nullopt;
  const KktSnapshot& kkt = *data_.kkt_snapshot;
  // A KKT matrix of the right inertia has one negative eigenvalue for each constraint.
  const int expected = data_.curr ? data_.curr->constraint_count() : 0;
  return LinearSolveSummary{
      .status = std::string(to_string(kkt.status)),
      .delta_x = data_.perturbation.delta_x,
      .delta_c = data_.perturbation.delta_c,
      .iter = kkt.iter,
      .dim = kkt.dim,
      .neg_evals = kkt.neg_evals,
      .pos_evals = kkt.neg_evals ? std::optional(kkt.dim - *kkt.neg_evals) : std::nullopt,
      .expected_neg_evals = expected,
      .provides_inertia = kkt.neg_evals.has_value(),
      .inertia_correct = kkt.neg_evals == expected,
  };
}

// The iteration at which the snapshot was captured, which can lag behind current_iteration().
std::optional<int> NlpIntrospectionView::linear_solve_iteration() const {
  if (!data_.kkt_snapshot) return std::nullopt;
  return data_.kkt_snapshot->iter;
}

// The pointer leads into the stored snapshot and must not be used after the next capture replaces
// it. It is null if the debugger did not ask for the factor when the snapshot was made.
const KktTriplet* NlpIntrospectionView::kkt_matrix() const {
  const auto& kkt = data_.kkt_snapshot;
  return kkt && kkt->triplets ? &*kkt->triplets : nullptr;
}

const FactorExport* NlpIntrospectionView::factor_export() const {
  const auto& kkt = data_.kkt_snapshot;
  return kkt && kkt->factor ? &*kkt->factor : nullptr;
}

EditRefusal NlpIntrospectionView::set_mu(double value) {
  // NaN and infinity are refused along with zero and negative values. An empty EditRefusal means
  // that the edit was made.
  if (!std::isfinite(value) || value <= 0.0) {
    return base::format("mu must be finite and positive, got {}", base::decimal_text(value));
  }
  data_.mu = value;
  return std::nullopt;
}

EditRefusal NlpIntrospectionView::write_block(std::string_view name,
                                              std::span<const double> values) {
  const auto position = block_position(name);
  if (!position) return unknown_block(name);
  if (!data_.curr) return "no current iterate yet";
  const auto dim = static_cast<std::size_t>(data_.curr->block(*position)->dim());
  // The sizes must match exactly, because a block is written as a whole: 3 values for a block of
  // dimension 4 are refused.
  if (values.size() != dim) return wrong_dimension(name, dim, values.size());

  // The values go into a copy, from which a new IteratesVector is built to replace the current
  // one.
  IterateBlocks edited = data_.curr->copy();
  write_flat(*edited.block(*position), values);
  data_.curr = IteratesVector::from_blocks(std::move(edited));
  return std::nullopt;
}

std::unique_ptr<IterateSnapshot> NlpIntrospectionView::snapshot() const {
  return data_.curr ? std::make_unique<NlpIterateSnapshot>(data_) : nullptr;
}

bool NlpIntrospectionView::restore_snapshot(const IterateSnapshot& snapshot) {
  // A snapshot of another type yields a null pointer here and is refused before any data is
  // touched.
  const auto* own = dynamic_cast<const NlpIterateSnapshot*>(&snapshot);
  if (own == nullptr) return false;
  own->restore(data_);
  return true;
}

}  // namespace tarsel
