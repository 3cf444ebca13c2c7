#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/output_file.h"
#include "tarsel/common/types.h"

namespace tarsel {

enum class DumpKind { Kkt, Iterates };

/// The iterations from `lo` to `hi`, both included; an absent end is open.
struct IterSpec {
  std::optional<Index> lo;
  std::optional<Index> hi;

  static IterSpec all() { return {}; }
  static IterSpec exactly(Index iteration) { return {iteration, iteration}; }

  [[nodiscard]] bool selects(Index iteration) const {
    return (!lo || iteration >= *lo) && (!hi || iteration <= *hi);
  }
};

/// How much of the factor a KKT dump holds.
enum class FactorDumpLevel { None, Pattern, Values };

/// One solve's diagnostics directory: its layout, which iterations are dumped, and the counters
/// that place each file. What the files contain is up to their writers.
class DumpContext {
 public:
  struct Settings {
    std::string base;                        ///< The directory.
    std::map<DumpKind, IterSpec> selection;  ///< A kind without an entry is never dumped.
    bool full_vectors = false;               ///< Iterate rows carry x and s besides their norms.
    FactorDumpLevel factor_dump_level = FactorDumpLevel::None;
  };

  explicit DumpContext(Settings settings) : settings_(std::move(settings)) {}

  [[nodiscard]] const Settings& settings() const { return settings_; }

  /// Moves to the next iteration (the first call to iteration 0) and restarts its KKT files.
  void begin_iteration();
  /// The current iteration, of the restoration phase while one runs; -1 before the first.
  [[nodiscard]] Index iteration() const { return counters().iteration; }
  /// Counts one more KKT file of this iteration and answers its number, from 1.
  int next_kkt_index() { return ++counters().kkt_index; }

  /// Between these, iterations are counted and filed under the current outer iteration.
  void enter_restoration();
  void leave_restoration() { in_restoration_ = false; }
  [[nodiscard]] bool in_restoration() const { return in_restoration_; }

  [[nodiscard]] bool should_dump(DumpKind kind) const;

  /// The current iteration's folder, created; nothing when that fails.
  [[nodiscard]] std::optional<std::string> iteration_dump_dir() const;

  /// A new file in the current iteration's folder; nothing when it cannot be made.
  [[nodiscard]] std::optional<base::OutputFile> create_dump_file(std::string_view name) const;

  /// Adds a line to iterates.jsonl, which the first row empties. The row is in the file on return.
  std::error_code append_iterate_row(std::string_view line);

 private:
  struct Counters {
    std::atomic<Index> iteration = -1;
    std::atomic<int> kkt_index = 0;
  };

  Counters& counters() { return in_restoration_ ? restoration_ : outer_; }
  const Counters& counters() const { return in_restoration_ ? restoration_ : outer_; }

  Settings settings_;
  std::optional<base::OutputFile> iterates_writer_;
  Counters outer_;
  Counters restoration_;
  std::atomic<bool> in_restoration_ = false;
};

}  // namespace tarsel
