#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tarsel {

/// An output sink that a host program can attach to a solve.
class Journal {
 public:
  virtual ~Journal() = default;
  virtual void print(int category, int level, std::string_view text) = 0;
};

/// Hands a text to every attached journal, in the order of attachment.
class Journalist {
 public:
  void add_journal(std::shared_ptr<Journal> journal) { journals_.push_back(std::move(journal)); }

  void print(int level, int category, std::string_view text) const {
    for (const auto& journal : journals_) journal->print(category, level, text);
  }

 private:
  std::vector<std::shared_ptr<Journal>> journals_;
};

}  // namespace tarsel
