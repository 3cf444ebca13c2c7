/*
 * Loads a model from disk: the text is read whole, checked for UTF-8 and parsed, and once the
 * sizes are known two sibling files may supply names. Trouble with the model file is an error,
 * while trouble with a name file just leaves that list empty.
 */
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "base/scope_exit.h"
#include "base/utf8.h"
#include "tarsel/nl/line_reader.h"
#include "tarsel/nl/nl_file.h"

namespace tarsel::nl {
namespace {

/// The operating system would take such a path for the part before the NUL.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool exists(const std::string& path) {
  std::error_code ignored;
  return !holds_nul(path) && std::filesystem::exists(path, ignored);
}

base::Unexpected<std::string> os_error(int code) {
  return {base::format("{} (os error {})", std::generic_category().message(code), code)};
}

base::Expected<std::string, std::string> read_text(const std::string& path) {
  if (holds_nul(path)) return base::Unexpected{"file name contained an unexpected NUL byte"};
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return os_error(errno);
  const base::ScopeExit close([&] { std::fclose(stream); });

  std::string text;
  std::error_code no_size;  // a pipe, say
  // The size is a hint for the allocation; the loop below reads to the end whatever it says.
  if (const auto size = std::filesystem::file_size(path, no_size); !no_size) text.reserve(size);
  std::array<char, std::size_t{1} << 15> chunk;
  while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), stream)) {
    text.append(chunk.data(), count);
  }
  // `fread` returns 0 at the end and on an error alike. This tells them apart, so a partly read
  // text is not passed on.
  if (std::ferror(stream) != 0) return os_error(errno);
  if (!base::is_valid_utf8(text)) return base::Unexpected{"stream did not contain valid UTF-8"};
  return text;
}

/// The first `count` lines of the file, or none when it cannot be read or has fewer.
std::vector<std::string> read_name_file(const std::string& path, std::size_t count) {
  const auto text = read_text(path);
  if (!text) return {};
  std::vector<std::string> names;
  for (std::string_view rest = *text; names.size() < count;) {
    // Running out early gives no names rather than some: two lines for three variables yield an
    // empty list.
    if (rest.empty()) return {};
    names.emplace_back(take_line(rest));
  }
  return names;
}

std::string sibling(std::filesystem::path path, const char* extension) {
  return path.replace_extension(extension).string();
}

}  // namespace

base::Expected<NlFile, std::string> read_nl_file(const std::string& path) {
  // A given path that exists wins. If neither exists, the path stays as given, so the error names
  // what the caller asked for.
  const std::string chosen = !exists(path) && exists(path + ".nl") ? path + ".nl" : path;
  const auto text = read_text(chosen);
  if (!text) return base::Unexpected{base::format("could not read {}: {}", chosen, text.error())};
  auto file = parse_nl(*text);
  if (file) {
    file->var_names = read_name_file(sibling(chosen, "col"), file->n);
    file->con_names = read_name_file(sibling(chosen, "row"), file->m);
  }
  return file;
}

}  // namespace tarsel::nl
