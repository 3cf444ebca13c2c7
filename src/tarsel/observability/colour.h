#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

/// Terminal colours of the log lines and the iteration table.
namespace tarsel {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

/// A colour of the 256-colour palette.
enum class PaletteIndex : std::uint8_t {};

using TerminalColour = std::variant<Rgb, PaletteIndex>;

struct CellStyle {
  TerminalColour foreground;
  std::optional<TerminalColour> background;
};

/// The text between the style's escape sequences and a reset.
std::string styled(std::string_view text, const CellStyle& style);

/// The colour itself, or without `truecolour` the nearest one of the palette's colour cube.
TerminalColour nearest_terminal_colour(Rgb colour, bool truecolour);

/// The style of a table row with step tag `marker`: plain for t = 1, hotter toward t = 0, and on
/// a background for restoration steps. COLORTERM chooses the colour depth.
CellStyle iteration_cell_style(char marker, double t);

/// Whether the environment allows colour in text log lines.
bool log_colour_enabled();

/// Whether the environment, or else standard output being a terminal, allows colour in the table.
bool table_colour_enabled();

}  // namespace tarsel
