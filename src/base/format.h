#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>

/// Text formatting with {fmt}'s syntax, and the process's two output streams.
namespace base {

std::string vformat(fmt::string_view pattern, fmt::format_args arguments);

template <class... Args>
[[nodiscard]] std::string format(fmt::format_string<Args...> pattern, Args&&... arguments) {
  return base::vformat(pattern, fmt::make_format_args(arguments...));
}

/// Write and flush the text in one piece, so that texts from several threads never interleave.
/// Errors are dropped.
void write_output(std::string_view text);
void write_error(std::string_view text);

/// Formats to standard output. No line end is added.
template <class... Args>
void print(fmt::format_string<Args...> pattern, Args&&... arguments) {
  write_output(base::vformat(pattern, fmt::make_format_args(arguments...)));
}

/// Formats to standard error. No line end is added.
template <class... Args>
void print_error(fmt::format_string<Args...> pattern, Args&&... arguments) {
  write_error(base::vformat(pattern, fmt::make_format_args(arguments...)));
}

}  // namespace base
