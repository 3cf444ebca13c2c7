/*
 * Turns a solve record into one line of JSON and sends it to up to two places: a numbered file of
 * its own in the diagnostics directory, and a shared file that grows by a line per solve. The two
 * targets are tested independently, so a solve may reach both, one or neither. The directory copy
 * can carry the factor, fetched from the backend; the appended line leaves it out.
 */
#include "tarsel/kkt/kkt_json_dump.h"

#include <atomic>
#include <concepts>
#include <mutex>
#include <string_view>

#include "base/environment.h"
#include "base/format.h"
#include "base/number_text.h"
#include "base/output_file.h"
#include "tarsel/common/diagnostics.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

constexpr int kFractionDigits = 17;

// Shared by all dumpers in the process, as is the mutex, since their lines go to the same kind of
// append target.
std::atomic<bool> deprecation_announced = false;
std::mutex append_mutex;

std::string number_text(double value) { return base::exponent_text(value, kFractionDigits); }
std::string number_text(std::integral auto value) { return std::to_string(value); }

// The leading comma requires an earlier member in the object. Indices {1, 2} named irn give
// ,"irn":[1,2] and an empty range gives ,"irn":[].
template <class Numbers>
void append_array(std::string& line, std::string_view name, const Numbers& numbers) {
  line += base::format(",\"{}\":[", name);
  std::string_view separator;
  for (const auto number : numbers) {
    line += separator;
    line += number_text(number);
    separator = ",";
  }
  line += ']';
}

std::string json_line(const KktSolveRecord& record, const std::optional<FactorExport>& factor) {
  // The object stays open here, so that the arrays can follow; the brace is closed after the last
  // of them.
  std::string line = base::format(
      R"({{"n":{},"check_neg_evals":{},"num_neg_evals_expected":{},"num_neg_evals_actual":{},)"
      R"("status":"{}")",
      record.n, record.check_neg_evals, record.num_neg_evals_expected, record.num_neg_evals_actual,
      to_string(record.status));
  append_array(line, "irn", record.irn);
  append_array(line, "jcn", record.jcn);
  append_array(line, "vals", record.vals);
  append_array(line, "rhs", record.rhs);
  append_array(line, "sol", record.sol);
  if (factor) {
    append_array(line, "L_irn", factor->L_irn);
    append_array(line, "L_jcn", factor->L_jcn);
    append_array(line, "perm", factor->perm);
    if (factor->L_vals) append_array(line, "L_vals", *factor->L_vals);
  }
  line += "}\n";
  return line;
}

}  // namespace

KktJsonDump::KktJsonDump() : path_(base::environment("TARSEL_DUMP_KKT")) {}

void KktJsonDump::write_kkt_dump(const KktSolveRecord& record,
                                 const SymLinearSolverBackend& backend) const {
  if (directory_wants_it()) write_to_directory(record, backend);
  if (path_) append_to_path(record);
}

bool KktJsonDump::directory_wants_it() const {
  return diagnostics_ != nullptr && diagnostics_->should_dump(DumpKind::Kkt);
}

void KktJsonDump::write_to_directory(const KktSolveRecord& record,
                                     const SymLinearSolverBackend& backend) const {
  // Index 7 gives kkt_solve_007.jsonl. Reaching this line requires `diagnostics_` to be set, which
  // `directory_wants_it` has checked.
  const std::string name = base::format("kkt_solve_{:03}.jsonl", diagnostics_->next_kkt_index());
  const FactorDumpLevel level = diagnostics_->settings().factor_dump_level;
  std::optional<FactorExport> factor;
  if (record.status == SymSolverStatus::Success && level != FactorDumpLevel::None) {
    factor = backend.export_factor(level == FactorDumpLevel::Values);
  }
  if (auto file = diagnostics_->create_dump_file(name)) file->write(json_line(record, factor));
}

void KktJsonDump::append_to_path(const KktSolveRecord& record) const {
  // The exchange returns the old value, so of several threads arriving together just one sees
  // false and warns.
  if (!deprecation_announced.exchange(true)) {
    log::warn(log::kLinsol,
              "warning: TARSEL_DUMP_KKT is deprecated; prefer `--dump kkt:<iter-spec>` "
              "(see tarsel --help)");
  }
  const std::string line = json_line(record, std::nullopt);
  // A long line leaves the file's buffer in pieces, which parallel solves must not interleave.
  const std::lock_guard lock(append_mutex);
  // The file goes out of scope before the lock does, so text still buffered at that point is also
  // written under the lock.
  if (auto file = base::OutputFile::open(*path_, base::OutputFile::Mode::Append)) file->write(line);
}

}  // namespace tarsel
