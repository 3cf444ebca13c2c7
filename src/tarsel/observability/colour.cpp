/*
 * Colours become terminal escape sequences here, and the environment decides whether they are used
 * at all. A row's step length turns into a heat between 0 and 1, the heat blends two RGB colours,
 * and the blend is reduced to the palette unless the terminal announces true colour. Both enabling
 * checks consult the same explicit override first and differ only in their fallbacks.
 */
#include "tarsel/observability/colour.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/environment.h"
#include "base/format.h"

namespace tarsel {
namespace {

// The values are the SGR codes that introduce an extended colour; `;2;` then announces RGB and
// `;5;` a palette index.
enum class Layer { Foreground = 38, Background = 48 };

std::string escape_sequence(Layer layer, const TerminalColour& colour) {
  const int code = static_cast<int>(layer);
  if (const Rgb* rgb = std::get_if<Rgb>(&colour)) {
    return base::format("\x1b[{};2;{};{};{}m", code, rgb->red, rgb->green, rgb->blue);
  }
  return base::format("\x1b[{};5;{}m", code, static_cast<int>(std::get<PaletteIndex>(colour)));
}

int nearest_cube_level(int channel) {
  // The result is an index from 0 to 5, not the level itself. On a tie `min_element` keeps the
  // first, darker level: 115 is 20 away from both 95 and 135 and gives 1.
  constexpr std::array kLevels = {0, 95, 135, 175, 215, 255};
  const auto nearer = [&](int a, int b) { return std::abs(a - channel) < std::abs(b - channel); };
  return static_cast<int>(std::min_element(kLevels.begin(), kLevels.end(), nearer) -
                          kLevels.begin());
}

Rgb blend(Rgb cool, Rgb hot, double heat) {
  // The parameters are int so that `to - from` may be negative, as when green falls from 230 to
  // 224: heat 0.5 gives 227.
  const auto channel = [&](int from, int to) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * heat));
  };
  return {channel(cool.red, hot.red), channel(cool.green, hot.green), channel(cool.blue, hot.blue)};
}

std::optional<Rgb> restoration_background(char marker) {
  if (marker == 'R') return Rgb{110, 38, 14};
  if (marker == 's') return Rgb{138, 109, 59};
  if (marker == 'S') return Rgb{181, 106, 18};
  return std::nullopt;
}

/// The user's explicit wish for or against colour.
std::optional<bool> colour_override() {
  // Forcing is tested first, so it beats `NO_COLOR` when both are set. An empty variable counts as
  // unset.
  if (!base::environment("CLICOLOR_FORCE").value_or("").empty()) return true;
  if (!base::environment("NO_COLOR").value_or("").empty()) return false;
  return std::nullopt;
}

}  // namespace

std::string styled(std::string_view text, const CellStyle& style) {
  std::string result = escape_sequence(Layer::Foreground, style.foreground);
  if (style.background) result += escape_sequence(Layer::Background, *style.background);
  return result.append(text).append("\x1b[0m");
}

TerminalColour nearest_terminal_colour(Rgb colour, bool truecolour) {
  if (truecolour) return colour;
  // The colour cube occupies indices 16 to 231. For {204, 34, 0} the levels are 4, 0 and 0, which
  // gives 16 + 144 = 160.
  return static_cast<PaletteIndex>(16 + 36 * nearest_cube_level(colour.red) +
                                   6 * nearest_cube_level(colour.green) +
                                   nearest_cube_level(colour.blue));
}

CellStyle iteration_cell_style(char marker, double t) {
  const auto depth = base::environment("COLORTERM");
  const bool truecolour = depth == "truecolor" || depth == "24bit";
  // A NaN or infinite t is drawn plain; `clamp` would pass a NaN on to the rounding in `blend`. A
  // t of 0.25 gives heat 0.75.
  const double heat = std::isfinite(t) ? 1 - std::clamp(t, 0.0, 1.0) : 0.0;
  if (const auto background = restoration_background(marker)) {
    return {nearest_terminal_colour(blend({245, 230, 200}, {255, 224, 58}, heat), truecolour),
            nearest_terminal_colour(*background, truecolour)};
  }
  return {nearest_terminal_colour(blend({0, 0, 0}, {204, 34, 0}, heat), truecolour)};
}

bool log_colour_enabled() {
  // An unset TERM counts as dumb here, so log lines stay plain.
  return colour_override().value_or(base::environment("TERM").value_or("dumb") != "dumb");
}

bool table_colour_enabled() {
  // Unset variables compare unequal to these strings, so a missing CLICOLOR or TERM does not
  // forbid colour in the table.
  return colour_override().value_or(base::environment("CLICOLOR") != "0" &&
                                    isatty(STDOUT_FILENO) != 0 &&
                                    base::environment("TERM") != "dumb");
}

}  // namespace tarsel
