#pragma once

#include <functional>
#include <utility>

#include "tarsel/common/solver_introspection.h"

namespace tarsel::testing {

/// A debugger made of one function, which answers true to stop the solve.
class CallbackDebugger final : public SolverDebugger {
 public:
  using Callback = std::function<bool(SolverIntrospection&)>;

  explicit CallbackDebugger(Callback callback, bool wants_factor = false)
      : callback_(std::move(callback)), wants_factor_(wants_factor) {}

  bool on_event(SolverIntrospection& view) override { return callback_(view); }
  bool wants_kkt_factor() override { return wants_factor_; }

 private:
  Callback callback_;
  bool wants_factor_;
};

}  // namespace tarsel::testing
