#pragma once

#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

/// The state of a run, published to its thread while the object lives, that is, while the user's
/// intermediate callback runs. A solve started by the callback hides it only during its own
/// callbacks.
class [[nodiscard]] CallbackContext {
 public:
  CallbackContext(const VozizData& data, const VozizCalculatedQuantities& cq)
      : data_(data), cq_(cq), outer_(current_) {
    current_ = this;
  }
  CallbackContext(const CallbackContext&) = delete;
  CallbackContext& operator=(const CallbackContext&) = delete;
  ~CallbackContext() { current_ = outer_; }

  /// Null outside an intermediate callback.
  [[nodiscard]] static const CallbackContext* current() { return current_; }

  [[nodiscard]] const VozizData& data() const { return data_; }
  [[nodiscard]] const VozizCalculatedQuantities& cq() const { return cq_; }
  [[nodiscard]] VozizNlp& nlp() const { return cq_.nlp(); }

 private:
  static inline thread_local const CallbackContext* current_ = nullptr;

  const VozizData& data_;
  const VozizCalculatedQuantities& cq_;
  const CallbackContext* outer_;
};

}  // namespace tarsel
