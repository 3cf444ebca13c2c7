/*
 * Counts the systems offered by all threads and writes the first one past the skip count to a
 * binary file, at most once per process. The counters are global, so separate dump objects share
 * one count and one dump.
 */
#include "tarsel/linsol/binary_kkt_dump.h"

#include <array>
#include <atomic>
#include <bit>
#include <utility>

#include "base/environment.h"
#include "base/number_text.h"
#include "base/output_file.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

static_assert(std::endian::native == std::endian::little, "words are written as they are stored");

std::atomic<std::uint64_t> systems_seen = 0;
std::atomic<bool> dump_taken = false;
/// Until a dump is wanted each thread counts alone, so that parallel solves share no cache line.
thread_local std::uint64_t systems_unreported = 0;

template <class Word, class Numbers>
void write_words(base::OutputFile& file, const Numbers& numbers) {
  // Each number is converted to Word first, which fixes the width in the file whatever the type of
  // the input.
  for (const Word word : numbers) {
    const auto bytes = std::bit_cast<std::array<char, sizeof(Word)>>(word);
    file.write({bytes.data(), bytes.size()});
  }
}

}  // namespace

BinaryKktDump::BinaryKktDump() : path_(base::environment("TARSEL_DBG_KKT_DUMP")) {
  if (!path_) return;
  if (const auto text = base::environment("TARSEL_DBG_KKT_DUMP_SKIP")) {
    skip_ = base::parse_integer<std::uint64_t>(*text).value_or(0);
  }
}

void BinaryKktDump::offer(Index dim, std::span<const Index> airn, std::span<const Index> ajcn,
                          std::span<const double> values, Index nrhs,
                          std::span<const double> rhs) const {
  if (!path_) {
    ++systems_unreported;
    return;
  }
  // Systems this thread counted while no path was set join the total first, so they use up the
  // skip count too.
  systems_seen += std::exchange(systems_unreported, 0);
  // With a skip of 2 the counts 0 and 1 return and the third system goes on. The exchange lets
  // just one thread through, and it is not reached while systems are still being skipped.
  if (systems_seen++ < skip_ || dump_taken.exchange(true)) return;

  log::warn(log::kLinsol,
            "TARSEL_DBG_KKT_DUMP is deprecated; prefer `--dump kkt:<iter-spec>` "
            "(see tarsel --help)");
  auto file = base::OutputFile::open(*path_);
  if (!file) return;
  write_words<std::int64_t>(*file, std::array{dim, static_cast<Index>(airn.size()), nrhs});
  write_words<std::int64_t>(*file, airn);
  write_words<std::int64_t>(*file, ajcn);
  write_words<double>(*file, values);
  write_words<double>(*file, rhs);
}

}  // namespace tarsel
