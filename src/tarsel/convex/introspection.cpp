/*
 * Gives a debugger access by name to the iterate of a running convex loop. One lookup turns a name
 * into a span over the iterate's own storage: reads copy that span out, while writes go through
 * it, so an edit lands directly in the loop's state. Snapshots own a full copy of the iterate and
 * can be put back only into one of the same shape.
 */
#include "tarsel/convex/introspection.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/format.h"

namespace tarsel::convex {
namespace {

using Scalars = HsdeIntrospection::Scalars;

// The order in which `block_names` lists the blocks. A name added here must also be known to
// `find_block`, or it is silently skipped.
constexpr std::array<std::string_view, 6> kBlockNames = {"x", "s", "y", "z", "tau", "kappa"};

bool names_scalar(std::string_view name) { return name == "tau" || name == "kappa"; }

/// The entries of a block, as constant as the iterate is.
template <typename Iterate>
auto find_block(Iterate& iterate, Scalars scalars, std::string_view name)
    -> std::optional<decltype(std::span(iterate.x))> {
  if (name == "x") return iterate.x;
  if (name == "s") return iterate.s;
  if (name == "y") return iterate.y;
  if (name == "z") return iterate.z;
  // The iterate has tau and kappa fields even where the loop does not use them, so `scalars`
  // decides, not the fields.
  if (scalars == Scalars::Absent || !names_scalar(name)) return std::nullopt;
  // A span of one entry lets a scalar be read, sized and written like the vector blocks.
  return std::span(name == "tau" ? &iterate.tau : &iterate.kappa, 1);
}

SolverIntrospection::Values copy_block(const HsdeIterate& iterate, Scalars scalars,
                                       std::string_view name) {
  // A block of length 0, such as y without equality rows, gives an empty vector; nullopt means
  // that there is no such block.
  const auto block = find_block(iterate, scalars, name);
  if (!block) return std::nullopt;
  return std::vector<double>(block->begin(), block->end());
}

class HsdeSnapshot final : public IterateSnapshot {
 public:
  HsdeSnapshot(HsdeIterate iterate, Scalars scalars, double mu, int iteration)
      : iterate_(std::move(iterate)), scalars_(scalars), mu_(mu), iteration_(iteration) {}

  int current_iteration() const override { return iteration_; }
  double mu() const override { return mu_; }
  SolverIntrospection::Values read_block(std::string_view name) const override {
    return copy_block(iterate_, scalars_, name);
  }

  /// Overwrites `target` if it has the same blocks.
  bool restore(HsdeIterate& target, Scalars target_scalars) const {
    // An iterate built from a model starts s as a copy of z, so the length of z stands for both.
    if (target_scalars != scalars_ || target.x.size() != iterate_.x.size() ||
        target.y.size() != iterate_.y.size() || target.z.size() != iterate_.z.size()) {
      return false;
    }
    target = iterate_;
    return true;
  }

 private:
  HsdeIterate iterate_;
  Scalars scalars_;
  double mu_;
  int iteration_;
};

}  // namespace

HsdeIntrospection::HsdeIntrospection(Report report, HsdeIterate& iterate,
                                     const Direction& direction, Scalars scalars)
    : report_(std::move(report)), iterate_(iterate), direction_(direction), scalars_(scalars) {}

StepSizes HsdeIntrospection::step_sizes() const {
  return {report_.measures.alpha_primal, report_.measures.alpha_dual};
}

std::vector<BlockDimension> HsdeIntrospection::block_names() const {
  std::vector<BlockDimension> blocks;
  for (const std::string_view name : kBlockNames) {
    if (const auto block = find_block(iterate_, scalars_, name)) {
      blocks.push_back({name, block->size()});
    }
  }
  return blocks;
}

SolverIntrospection::Values HsdeIntrospection::read_block(std::string_view name) const {
  return copy_block(iterate_, scalars_, name);
}

SolverIntrospection::Values HsdeIntrospection::read_direction_block(std::string_view name) const {
  // The step's tau and kappa are not offered, even in a loop that has them.
  return copy_block(direction_, Scalars::Absent, name);
}

EditRefusal HsdeIntrospection::set_mu(double /*value*/) {
  return "convex μ is derived from ⟨s,z⟩; edit the `s`/`z` blocks instead";
}

EditRefusal HsdeIntrospection::write_block(std::string_view name, std::span<const double> values) {
  const auto block = find_block(iterate_, scalars_, name);
  if (!block) {
    return names_scalar(name) ? base::format("this solver has no `{}`", name)
                              : base::format("unknown block `{}`", name);
  }
  // The copy below checks no bounds: 3 values for a block of 2 must be refused here, before
  // anything is written.
  if (values.size() != block->size()) {
    return names_scalar(name)
               ? base::format("`{}` is a scalar; expected 1 value, got {}", name, values.size())
               : wrong_dimension(name, block->size(), values.size());
  }
  std::ranges::copy(values, block->begin());
  return std::nullopt;
}

std::unique_ptr<IterateSnapshot> HsdeIntrospection::snapshot() const {
  return std::make_unique<HsdeSnapshot>(iterate_, scalars_, mu(), current_iteration());
}

bool HsdeIntrospection::restore_snapshot(const IterateSnapshot& snapshot) {
  // A snapshot of another type casts to null and gives false, leaving the iterate as it was.
  const auto* own = dynamic_cast<const HsdeSnapshot*>(&snapshot);
  return own != nullptr && own->restore(iterate_, scalars_);
}

}  // namespace tarsel::convex
