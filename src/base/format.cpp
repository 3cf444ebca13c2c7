// Every other file sees only {fmt}'s light declarations; its implementation is compiled here.
#define FMT_HEADER_ONLY

#include "base/format.h"

#include <fmt/format.h>

#include <cstdio>

namespace base {
namespace {

void write(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string vformat(fmt::string_view pattern, fmt::format_args arguments) {
  return fmt::vformat(pattern, arguments);
}

void write_output(std::string_view text) { write(stdout, text); }

void write_error(std::string_view text) { write(stderr, text); }

}  // namespace base
