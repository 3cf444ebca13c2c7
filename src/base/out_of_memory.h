#pragma once

#include <new>
#include <string>
#include <utility>

namespace base {

/// An allocation failure that says what could not be allocated. The boundaries treat it as any
/// `std::bad_alloc` and show its message.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string message) : message_(std::move(message)) {}

  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace base
