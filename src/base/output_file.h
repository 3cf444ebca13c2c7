#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.h"

namespace base {

/// A file open for writing behind an 8 KiB buffer, flushed and closed with the object.
class OutputFile {
 public:
  enum class Mode { Truncate, Append };

  /// Creates the file if it is absent.
  static Expected<OutputFile, std::error_code> open(const std::string& path,
                                                    Mode mode = Mode::Truncate);

  /// Both answer the error that they met, or an empty code.
  std::error_code write(std::string_view bytes);
  std::error_code flush();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  explicit OutputFile(std::FILE* file);

  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace base
