#include "tarsel/linalg/vector.h"

namespace tarsel {
namespace {

/// A shorter dot product costs less than looking it up.
constexpr Index kShortestRememberedDot = 64;

}  // namespace

OwnedVector Vector::make_new_copy() const {
  OwnedVector result = make_new();
  result->copy(*this);
  return result;
}

double Vector::dot(const Vector& y) const {
  if (&y == this) return nrm2() * nrm2();
  if (dim_ < kShortestRememberedDot) return dot_impl(y);
  if (!dots_) dots_ = std::make_unique<DotCache>();
  return dots_->get_or_compute(cache_key(*this, y), [&] { return dot_impl(y); });
}

}  // namespace tarsel
