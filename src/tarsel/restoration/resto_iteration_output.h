#pragma once

#include <string>

#include "tarsel/algorithm/iteration_output.h"

namespace tarsel {

class VozizNlp;

/// The rows of a restoration run, marked "r". Objective and violation are those of the original
/// problem, as the algorithm sees it; the other columns describe the run itself.
class RestoIterationOutput final : public IterationOutput {
 public:
  /// `orig_nlp` must outlive the object.
  explicit RestoIterationOutput(VozizNlp& orig_nlp) : orig_nlp_(orig_nlp) {}

  [[nodiscard]] std::string write_output(const VozizData& data,
                                         const VozizCalculatedQuantities& cq) const override;

 private:
  VozizNlp& orig_nlp_;
};

}  // namespace tarsel
