#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "base/check.h"
#include "base/format.h"
#include "tarsel/nl/nl_model.h"

namespace tarsel::testing {

/// A .nl text with n variables and m constraints. In `segments` a ';' stands for a line end.
inline std::string nl_text(std::size_t n, std::size_t m, std::string_view segments) {
  std::string text = base::format("g3 1 1 0;{} {} 1;0;0;0;0;0;0;0;0;{};", n, m, segments);
  std::replace(text.begin(), text.end(), ';', '\n');
  return text;
}

inline base::Expected<nl::NlModel, std::string> try_nl_model(std::string_view text) {
  auto file = nl::parse_nl(text);
  if (!file) return base::Unexpected{file.error()};
  return nl::build_nl_model(std::move(*file));
}

inline nl::NlModel nl_model(std::size_t n, std::size_t m, std::string_view segments) {
  auto model = try_nl_model(nl_text(n, m, segments));
  if (!model) base::fail(model.error());
  return std::move(*model);
}

/// The problem of Hock and Schittkowski with the number 71, whose optimum is 17.0140173.
inline nl::NlModel hs071_model() {
  return nl_model(4, 2,
                  "C0;o2;o2;o2;v0;v1;v2;v3;"
                  "C1;o54;4;o82;v0;o82;v1;o82;v2;o82;v3;"
                  "O0 0;o2;o2;v0;v3;o54;3;v0;v1;v2;G0 1;2 1;"
                  "x4;0 1;1 5;2 5;3 1;r;2 25;4 40;b;0 1 5;0 1 5;0 1 5;0 1 5");
}

/// `piece(i)` for every i below `count`, joined.
template <class Piece>
std::string joined(int count, Piece piece) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece(i);
  return text;
}

/// Every value and derivative of a model at one point, with all multipliers 1.
struct NlEvaluation {
  NlEvaluation(nl::NlModel& model, std::span<const double> x)
      : f(model.eval_f(x, true).value()),
        gradient(model.sizes().n),
        g(model.sizes().m),
        jacobian(model.sizes().nnz_jac_g),
        hessian(model.sizes().nnz_h_lag) {
    model.eval_grad_f(x, true, gradient);
    model.eval_g(x, true, g);
    model.eval_jac_g(x, true, ValuesRequest{jacobian});
    model.eval_h(x, true, 1.0, std::vector(g.size(), 1.0), true, ValuesRequest{hessian});
  }

  double f;
  std::vector<double> gradient, g, jacobian, hessian;
};

}  // namespace tarsel::testing
