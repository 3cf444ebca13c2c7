#pragma once

#include <memory>
#include <utility>

#include "tarsel/common/exception.h"
#include "tarsel/nlp/problem_partition.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel {

/// A user's problem whose sizes and bounds have been checked and partitioned.
class TNLPAdapter {
 public:
  /// Fixed variables are kept, whatever `rules` say, if removing them would leave fewer variables
  /// than equalities.
  [[nodiscard]] static OrException<TNLPAdapter> create(std::shared_ptr<TNLP> tnlp,
                                                       PartitionRules rules = {});

  [[nodiscard]] TNLP& tnlp() const { return *tnlp_; }
  [[nodiscard]] const NlpInfo& nlp_info() const { return nlp_info_; }
  [[nodiscard]] const ProblemPartition& partition() const { return partition_; }

 private:
  TNLPAdapter(std::shared_ptr<TNLP> tnlp, NlpInfo nlp_info, ProblemPartition partition)
      : tnlp_(std::move(tnlp)), nlp_info_(nlp_info), partition_(std::move(partition)) {}

  std::shared_ptr<TNLP> tnlp_;
  NlpInfo nlp_info_;
  ProblemPartition partition_;
};

}  // namespace tarsel
