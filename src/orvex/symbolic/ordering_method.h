#pragma once

#include <cstdint>
#include <string_view>

namespace orvex {

/// The fill-reducing ordering of the symbolic analysis.
enum class OrderingMethod : std::uint8_t {
  Amd,       ///< Approximate minimum degree.
  Amf,       ///< Approximate minimum fill.
  MetisND,   ///< Multilevel nested dissection.
  ScotchND,  ///< Nested dissection with graph compression and halo-FM separators.
  KahipND,   ///< Flow-based nested dissection.
  Auto,      ///< `Amd` for very large, very sparse matrices, else `Amf`; never a dissection.
  AutoRace,  ///< Whichever of `Amd` and the three dissections gives the smallest factor.
};

/// The enumerator's name.
[[nodiscard]] constexpr std::string_view to_string(OrderingMethod method) {
  constexpr std::string_view kNames[] = {"Amd",     "Amf",  "MetisND", "ScotchND",
                                         "KahipND", "Auto", "AutoRace"};
  return kNames[static_cast<int>(method)];
}

}  // namespace orvex
