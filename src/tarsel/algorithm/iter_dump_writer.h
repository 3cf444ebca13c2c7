#pragma once

#include <memory>
#include <string>

#include "base/output_file.h"

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

/// Writes every iterate of a run to the file named by VOZIZ_ITER_DUMP_PATH, as little-endian
/// 32-bit integers and doubles without padding. Failures are logged and never affect the run.
///
///     header   "TARSELIT", version, n, m, 0, 0, name length, VOZIZ_ITER_DUMP_NAME
///     record   iteration, 0, μ, τ, α_primal, α_dual, δx, δs, δc, δd, inf_pr, inf_du, θ, inf_du,
///              complementarity, f, the eight blocks as (dimension, entries), 0
class IterDumpWriter {
 public:
  /// Null if no file is named, it cannot be made, or another run of this process is writing it.
  [[nodiscard]] static std::unique_ptr<IterDumpWriter> open();

  IterDumpWriter(const IterDumpWriter&) = delete;
  IterDumpWriter& operator=(const IterDumpWriter&) = delete;
  ~IterDumpWriter();

  void write_iteration(const VozizData& data, const VozizCalculatedQuantities& cq);

 private:
  class PathClaim;

  IterDumpWriter(std::unique_ptr<PathClaim> claim, base::OutputFile file, std::string name);

  std::unique_ptr<PathClaim> claim_;  ///< Declared first, so that it outlasts the open file.
  base::OutputFile file_;
  std::string name_;
  bool header_written_ = false;
};

}  // namespace tarsel
