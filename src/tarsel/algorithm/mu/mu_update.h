#pragma once

namespace tarsel {

class PdSearchDirCalc;
class VozizCalculatedQuantities;
class VozizNlp;
struct VozizData;

/// Owns the barrier parameter μ and the fraction-to-the-boundary parameter τ of a run.
class MuUpdate {
 public:
  virtual ~MuUpdate() = default;

  /// Sets the first μ and τ.
  virtual void initialize(VozizData& data) = 0;

  /// Sets τ and answers the μ of this iteration, which the caller stores. A strategy that probes
  /// trial directions does without them when `calculator` is null.
  [[nodiscard]] virtual double update_barrier_parameter(VozizData& data,
                                                        const VozizCalculatedQuantities& cq,
                                                        VozizNlp& nlp,
                                                        PdSearchDirCalc* calculator) = 0;

  /// Whether a tiny step after which μ stays the same ends the run.
  [[nodiscard]] virtual bool stops_at_tiny_step() const = 0;
};

}  // namespace tarsel
