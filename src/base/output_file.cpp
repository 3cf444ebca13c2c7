/*
 * Turns the failures of stdio calls into error codes. Bytes wait in the stream's buffer, so a
 * failure to store them may show only at a later write or at flush.
 */
#include "base/output_file.h"

#include <cerrno>

namespace base {
namespace {

constexpr std::size_t kBufferSize = 8192;

// Call this straight after the failure, before another library call can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

Expected<OutputFile, std::error_code> OutputFile::open(const std::string& path, Mode mode) {
  std::FILE* file = std::fopen(path.c_str(), mode == Mode::Append ? "abe" : "wbe");
  if (file == nullptr) return Unexpected{last_error()};
  return OutputFile(file);
}

OutputFile::OutputFile(std::FILE* file) : file_(file) {
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(file, nullptr, _IOFBF, kBufferSize);
}

std::error_code OutputFile::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
  return complete ? std::error_code() : last_error();
}

std::error_code OutputFile::flush() {
  return std::fflush(file_.get()) == 0 ? std::error_code() : last_error();
}

}  // namespace base
