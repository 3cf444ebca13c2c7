/*
 * Finds the bound vector and the expansion matrix of a group through tables of the problem's
 * accessors.
 */
#include "tarsel/state/bound_kind.h"

#include "tarsel/nlp/voziz_nlp.h"

namespace tarsel {

const Vector& bound_values(const VozizNlp& nlp, BoundKind kind) {
  // The enumerator's value is the index, so the entries must follow the order of `BoundKind`.
  static constexpr PerBoundKind<const Vector& (VozizNlp::*)() const> kAccessors{
      {&VozizNlp::x_l, &VozizNlp::x_u, &VozizNlp::d_l, &VozizNlp::d_u}};
  return (nlp.*kAccessors[kind])();
}

const Matrix& bound_expansion(const VozizNlp& nlp, BoundKind kind) {
  // The same order holds here: `SUpper`, the last enumerator, gives `pd_u`.
  static constexpr PerBoundKind<const Matrix& (VozizNlp::*)() const> kAccessors{
      {&VozizNlp::px_l, &VozizNlp::px_u, &VozizNlp::pd_l, &VozizNlp::pd_u}};
  return (nlp.*kAccessors[kind])();
}

}  // namespace tarsel
