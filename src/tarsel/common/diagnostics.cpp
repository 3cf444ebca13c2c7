/*
 * Keeps track of the current iteration and derives from it where dump files go. The outer solve
 * and the restoration phase have separate counters, and the restoration flag selects the pair that
 * the shared calls use.
 */
#include "tarsel/common/diagnostics.h"

#include <algorithm>
#include <filesystem>

#include "base/format.h"

namespace tarsel {

void DumpContext::begin_iteration() {
  ++counters().iteration;
  counters().kkt_index = 0;
}

// Starting from -1 lets the next `begin_iteration` reach 0. The outer counters stay untouched, as
// they name the parent folder.
void DumpContext::enter_restoration() {
  restoration_.iteration = -1;
  restoration_.kkt_index = 0;
  in_restoration_ = true;
}

bool DumpContext::should_dump(DumpKind kind) const {
  const auto wanted = settings_.selection.find(kind);
  return iteration() >= 0 && wanted != settings_.selection.end() &&
         wanted->second.selects(iteration());
}

// Restoration iteration 2 under outer iteration 7 gives resto/parent_iter_007/iter_002 below the
// base. Before the first iteration, -1 is raised to 0, so files land in iter_000.
std::optional<std::string> DumpContext::iteration_dump_dir() const {
  std::filesystem::path folder = settings_.base;
  if (in_restoration_) folder /= base::format("resto/parent_iter_{:03}", outer_.iteration.load());
  folder /= base::format("iter_{:03}", std::max(iteration(), 0));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  return folder.string();
}

std::optional<base::OutputFile> DumpContext::create_dump_file(std::string_view name) const {
  const auto folder = iteration_dump_dir();
  if (!folder) return std::nullopt;
  auto file = base::OutputFile::open(std::filesystem::path(*folder) / name);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::error_code DumpContext::append_iterate_row(std::string_view line) {
  if (!iterates_writer_) {
    auto file = base::OutputFile::open(std::filesystem::path(settings_.base) / "iterates.jsonl");
    if (!file) return file.error();
    iterates_writer_ = std::move(*file);
  }
  if (const auto error = iterates_writer_->write(std::string(line) + '\n')) return error;
  return iterates_writer_->flush();
}

}  // namespace tarsel
