#pragma once

#include <optional>
#include <span>
#include <string>

#include "tarsel/common/types.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"

namespace tarsel {

class DumpContext;

/// One factorization and solve of an augmented system, as a dump shows it.
struct KktSolveRecord {
  Index n = 0;
  bool check_neg_evals = false;
  Index num_neg_evals_expected = 0;
  Index num_neg_evals_actual = 0;
  SymSolverStatus status = SymSolverStatus::Success;
  std::span<const Index> irn;
  std::span<const Index> jcn;
  std::span<const double> vals;
  std::span<const double> rhs;
  std::span<const double> sol;
};

/// Writes solves as JSON lines: one file each into the diagnostics directory, and all of them to
/// the file named by `TARSEL_DUMP_KKT`, which is read on construction. Write errors are ignored.
class KktJsonDump {
 public:
  KktJsonDump();

  void set_diagnostics(DumpContext& diagnostics) { diagnostics_ = &diagnostics; }

  /// Whether a solve made now has anywhere to go.
  [[nodiscard]] bool wanted() const { return path_ || directory_wants_it(); }

  /// `backend` supplies the factor, should the diagnostics ask for it.
  void write_kkt_dump(const KktSolveRecord& record, const SymLinearSolverBackend& backend) const;

 private:
  [[nodiscard]] bool directory_wants_it() const;
  void write_to_directory(const KktSolveRecord& record,
                          const SymLinearSolverBackend& backend) const;
  void append_to_path(const KktSolveRecord& record) const;

  DumpContext* diagnostics_ = nullptr;
  std::optional<std::string> path_;
};

}  // namespace tarsel
