/*
 * Formats the current iterate as one line of JSON and appends it to the diagnostics. The residuals
 * of both constraint kinds are joined into one vector, from which the active mask, both slack
 * norms and the optional full array are derived, so an index means the same constraint in the mask
 * and in the array. The text is assembled by hand, which makes the small helpers responsible for
 * valid JSON.
 */
#include "tarsel/algorithm/iterate_row.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/extrema.h"
#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/common/diagnostics.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

constexpr double kSmallestActiveThreshold = 1e-12;
constexpr std::size_t kByteBits = 8;

// JSON has no token for NaN or infinity, so they become null.
std::string json_number(double value) {
  return std::isfinite(value) ? base::real_text(value) : "null";
}

std::string json_array(std::span<const double> values) {
  std::string text;
  for (const double value : values) {
    if (!text.empty()) text += ',';
    text += json_number(value);
  }
  return base::format("[{}]", text);
}

// A blank or zero letter gives an empty string, not one that holds a space or a control character.
std::string json_tag(char alpha_char) {
  const bool blank = alpha_char == ' ' || alpha_char == '\0';
  return base::json_string(std::string_view(&alpha_char, blank ? 0 : 1));
}

std::string base64(std::span<const unsigned char> bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kDigitBits = 6;
  constexpr std::size_t kGroupDigits = 4;
  std::string text;
  unsigned pending = 0;
  std::size_t pending_bits = 0;
  for (const unsigned char byte : bytes) {
    // Old bits may drop out at the top of pending without harm, since the modulo by 64 keeps only
    // the six bits wanted.
    pending = (pending << kByteBits) | byte;
    for (pending_bits += kByteBits; pending_bits >= kDigitBits; pending_bits -= kDigitBits) {
      text += kAlphabet[(pending >> (pending_bits - kDigitBits)) % kAlphabet.size()];
    }
  }
  if (pending_bits > 0) {
    // Zero bits fill up the last digit: the single byte 5 gives 'B' from 5 >> 2 = 1, then 'Q' from
    // (5 << 4) % 64 = 16, and padding makes it "BQ==".
    text += kAlphabet[(pending << (kDigitBits - pending_bits)) % kAlphabet.size()];
  }
  while (text.size() % kGroupDigits != 0) text += '=';
  return text;
}

std::string active_mask(std::span<const double> residuals, double mu) {
  const double threshold = base::max_ignoring_nan(mu, kSmallestActiveThreshold);
  // Rounded up to whole bytes: 9 residuals need 2, and no residuals give an empty mask.
  std::vector<unsigned char> mask((residuals.size() + kByteBits - 1) / kByteBits);
  for (std::size_t i = 0; i < residuals.size(); ++i) {
    // NaN compares false, so its bit stays 0.
    if (std::abs(residuals[i]) <= threshold) mask[i / kByteBits] |= 1U << (i % kByteBits);
  }
  return base64(mask);
}

std::vector<double> constraint_residuals(const VozizCalculatedQuantities& cq) {
  std::vector<double> residuals = read_flat(cq.curr_c());
  const std::vector<double> inequalities = read_flat(cq.curr_d_minus_s());
  residuals.insert(residuals.end(), inequalities.begin(), inequalities.end());
  return residuals;
}

std::string iterate_row(const DumpContext& diagnostics, const VozizData& data,
                        const VozizCalculatedQuantities& cq) {
  const Vector& x = *cq.require_curr().x;
  const std::vector<double> residuals = constraint_residuals(cq);
  double largest = 0.0;
  double squares = 0.0;
  for (const double residual : residuals) {
    // The maximum passes over NaN but the sum does not, so of the two norms a NaN residual turns
    // only slack_norm_2 into null.
    largest = base::max_ignoring_nan(largest, std::abs(residual));
    squares += residual * residual;
  }
  std::string row = base::format(
      R"({{"iter":{},"alpha_pr":{},"alpha_du":{},"tag":{},"restoration":{},"active_mask":"{}",)"
      R"("x_norm":{},"slack_norm_inf":{},"slack_norm_2":{})",
      diagnostics.iteration(), json_number(data.alpha_primal), json_number(data.alpha_dual),
      json_tag(data.alpha_char), diagnostics.in_restoration(), active_mask(residuals, data.mu),
      json_number(x.amax()), json_number(largest), json_number(std::sqrt(squares)));
  if (diagnostics.settings().full_vectors) {
    row += base::format(R"(,"x":{},"slack":{})", json_array(read_flat(x)), json_array(residuals));
  }
  return row + '}';
}

}  // namespace

void write_iterate_row(DumpContext& diagnostics, const VozizData& data,
                       const VozizCalculatedQuantities& cq) {
  if (!diagnostics.should_dump(DumpKind::Iterates)) return;
  if (const auto error = diagnostics.append_iterate_row(iterate_row(diagnostics, data, cq))) {
    log::warn(log::kDiagnostics,
              "iterate_dump: failed to append iterate row to iterates.jsonl: {} — continuing",
              error.message());
  }
}

}  // namespace tarsel
