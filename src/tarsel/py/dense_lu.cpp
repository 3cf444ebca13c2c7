/*
 * Keeps a dense LU factorization between calls, so that one `factor` can serve many `solve` calls
 * with different right-hand sides. The order `n_` is fixed at construction and sizes both the
 * matrix and the vectors.
 */
#include <Eigen/LU>

#include <optional>

#include "base/size_product.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

/// Python's `DenseLU`: P·A = L·U with partial pivoting.
class PyDenseLU {
 public:
  static constexpr Binding kBinding{.name = "DenseLU", .unsendable_name = "DenseLU"};

  explicit PyDenseLU(std::size_t n) : n_(n) {}

  void factor(FloatArray array) {
    const std::span<const double> values = array.contiguous();
    // A plain `n_ * n_` can wrap: with a 64-bit `std::size_t`, n = 2^32 gives 0, which an empty
    // array would match.
    if (const base::SizeProduct expected(n_, n_); !expected.equals(values.size())) {
      raise_value_error("DenseLU.factor: values has length {} but expected n*n = {}", values.size(),
                        expected.text());
    }
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The map views the caller's row-major values, and the factorization copies them into its own
    // matrix. A wrong length raises before this line, so earlier factors stay in use.
    lu_ = Factors(Eigen::Map<const RowMajor>(values.data(), order(), order()));
  }

  Object solve(FloatArray array) {
    if (!lu_) raise_runtime_error("DenseLU.solve: call factor() first");
    const std::span<const double> b = array.contiguous();
    // Needed before the map below, which trusts `n_` for the length it reads.
    if (b.size() != n_) raise_value_error("DenseLU.solve: rhs length {} != n {}", b.size(), n_);
    // As a matrix of one column: the vector routine skips zeros of b, and with them a zero pivot.
    const Eigen::MatrixXd x = lu_->solve(Eigen::Map<const Eigen::MatrixXd>(b.data(), order(), 1));
    return make_array(std::span(x.data(), n_));
  }

 private:
  using Factors = Eigen::PartialPivLU<Eigen::MatrixXd>;

  [[nodiscard]] Eigen::Index order() const { return static_cast<Eigen::Index>(n_); }

  std::size_t n_;
  // Empty until the first successful `factor`; `solve` tests this.
  std::optional<Factors> lu_;
};

}  // namespace

void register_dense_lu(Module& module) {
  Class<PyDenseLU>()
      .constructor<std::size_t>("DenseLU(n)")
      .method<&PyDenseLU::factor>(
          "factor($self, values)",
          "Factor `A` from its **row-major** `n*n` `values`. Dense\n"
          "partial-pivoting LU has no symbolic phase and never rejects a matrix as\n"
          "\"singular\": a rank-deficient `A` only surfaces as `inf`/`nan` in a\n"
          "later :meth:`solve`.")
      .method<&PyDenseLU::solve>("solve($self, b)",
                                 "Solve `A x = b`, returning `x`. Requires a prior :meth:`factor`.")
      .add_to(module);
}

}  // namespace tarsel::py
