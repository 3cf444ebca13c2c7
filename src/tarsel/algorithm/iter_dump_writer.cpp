/*
 * Turns each iterate into a block of raw bytes and appends it to a trace file. Opening first
 * claims the path within the process and then creates the file; the claim lasts as long as the
 * writer. The header goes out with the first record rather than at opening, because the problem's
 * dimensions are read from the current iterate. Write errors end in a log line, not in a return
 * value.
 */
#include "tarsel/algorithm/iter_dump_writer.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "base/environment.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

constexpr std::string_view kMagic = "TARSELIT";
constexpr std::int32_t kFormatVersion = 1;
constexpr std::int32_t kReserved = 0;
constexpr std::int32_t kEndOfRecord = 0;

// Copies the bytes of the value as they lie in memory, so the type of the argument fixes the width
// in the file: 4 bytes for a 32-bit integer, 8 for a double. A changed argument type shifts all
// that follows.
template <class Number>
void append(std::string& bytes, Number value) {
  static_assert(std::endian::native == std::endian::little);
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The fixed part takes 8 + 6·4 = 32 bytes; a name of 5 characters makes the header 37 bytes long,
// with no terminator.
std::string header_bytes(const IteratesVector& curr, std::string_view name) {
  std::string bytes(kMagic);
  for (const std::int32_t number : {kFormatVersion, curr.x->dim(), curr.constraint_count(),
                                    kReserved, kReserved, static_cast<std::int32_t>(name.size())}) {
    append(bytes, number);
  }
  return bytes.append(name);
}

// With 14 doubles after two integers, the blocks start at byte 8 + 14·8 = 120 of the record. Each
// block adds 4 bytes and 8 per entry, so the length of a record follows from its dimensions.
std::string record_bytes(const VozizData& data, const VozizCalculatedQuantities& cq) {
  std::string bytes;
  append<std::int32_t>(bytes, data.iter_count);
  append(bytes, kReserved);
  const PdPerturbation& shifts = data.perturbation;
  for (const double number :
       {data.mu, data.tau, data.alpha_primal, data.alpha_dual, data.regularization, shifts.delta_s,
        shifts.delta_c, shifts.delta_d, cq.curr_primal_infeasibility(),
        cq.curr_dual_infeasibility(), cq.curr_constraint_violation(), cq.curr_dual_infeasibility(),
        cq.curr_complementarity(), cq.curr_f()}) {
    append(bytes, number);
  }
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const Vector& block = *cq.require_curr().block(i);
    append(bytes, block.dim());
    for (const double entry : read_flat(block)) append(bytes, entry);
  }
  append(bytes, kEndOfRecord);
  return bytes;
}

}  // namespace

/// The sole right within the process to write to a path. Parallel and nested solves all see the
/// same environment, and would otherwise truncate each other's file.
class IterDumpWriter::PathClaim {
 public:
  explicit PathClaim(std::string path) : path_(std::move(path)) {
    const std::lock_guard lock(mutex_);
    // The second member is false if the path is already held, which leaves this claim refused.
    granted_ = claimed_paths_.insert(path_).second;
  }
  PathClaim(const PathClaim&) = delete;
  PathClaim& operator=(const PathClaim&) = delete;
  ~PathClaim() {
    const std::lock_guard lock(mutex_);
    // A refused claim must not erase the path, or it would free it while the holder still writes.
    if (granted_) claimed_paths_.erase(path_);
  }

  [[nodiscard]] bool granted() const { return granted_; }

 private:
  static inline std::mutex mutex_;
  /// Never destroyed: other threads may still be solving while the process exits.
  static inline auto& claimed_paths_ = *new std::set<std::string>();

  std::string path_;
  bool granted_ = false;
};

std::unique_ptr<IterDumpWriter> IterDumpWriter::open() {
  const std::string path = base::environment("VOZIZ_ITER_DUMP_PATH").value_or("");
  if (path.empty()) return nullptr;
  auto claim = std::make_unique<PathClaim>(path);
  if (!claim->granted()) return nullptr;

  auto file = base::OutputFile::open(path);
  if (!file) {
    log::warn(log::kDiagnostics,
              "iter_dump: failed to open `{}` for writing: {} — dumping disabled", path,
              file.error().message());
    // Returning destroys the claim, so a later run may try the same path again.
    return nullptr;
  }
  std::string name = base::environment("VOZIZ_ITER_DUMP_NAME").value_or("");
  return std::unique_ptr<IterDumpWriter>(
      new IterDumpWriter(std::move(claim), std::move(*file), std::move(name)));
}

IterDumpWriter::IterDumpWriter(std::unique_ptr<PathClaim> claim, base::OutputFile file,
                               std::string name)
    : claim_(std::move(claim)), file_(std::move(file)), name_(std::move(name)) {}

IterDumpWriter::~IterDumpWriter() {
  if (const auto error = file_.flush()) {
    log::warn(log::kDiagnostics, "iter_dump: failed to flush trace file on drop: {}",
              error.message());
  }
}

void IterDumpWriter::write_iteration(const VozizData& data, const VozizCalculatedQuantities& cq) {
  std::error_code error;
  if (!header_written_) {
    error = file_.write(header_bytes(cq.require_curr(), name_));
    // Stays false if the header could not be written; the record below is then skipped too.
    header_written_ = !error;
  }
  if (!error) error = file_.write(record_bytes(data, cq));
  if (error) {
    log::warn(log::kDiagnostics,
              "iter_dump: failed to write iteration record: {} — dumping aborted", error.message());
  }
}

}  // namespace tarsel
