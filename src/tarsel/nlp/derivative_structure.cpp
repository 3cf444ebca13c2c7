/*
 * Asks the problem for its Jacobian and Hessian triplets and turns them into reduced matrix
 * spaces, each with a map back to the user's list of values. Indices are made 0-based and checked
 * before any filtering, because `reduce` uses them as subscripts. The Jacobian is filtered twice
 * from the same triplets, once for the rows of c and once for those of d. Errors travel upwards as
 * optional strings, where an empty optional means success, and the first error ends the work.
 */
#include "tarsel/nlp/derivative_structure.h"

#include <optional>
#include <utility>

#include "base/format.h"

namespace tarsel {
namespace {

constexpr Index kRemoved = ProblemPartition::kRemoved;

/// The positions of the entries of one of the user's matrices.
struct UserStructure {
  explicit UserStructure(Index nnz) : rows(nnz), cols(nnz) {}

  StructureRequest request() { return {rows, cols}; }

  /// Makes the indices 0-based, or describes the first entry that lies outside the matrix.
  std::optional<std::string> rebase(const char* name, Index n_rows, Index n_cols,
                                    IndexStyle style) {
    const Index first = index_base(style);
    // The lower limit is tested first, so the subtraction cannot overflow on a very negative
    // index. With `first` = 1 and `count` = 3 the indices 1 to 3 pass.
    const auto within = [first](Index i, Index count) { return i >= first && i - first < count; };
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (!within(rows[k], n_rows) || !within(cols[k], n_cols)) {
        return base::format("entry {} of the {} structure, ({}, {}), is out of range", k, name,
                            rows[k], cols[k]);
      }
      // Shifting after the check lets the message above quote the entry in the user's own
      // numbering. Once an error is returned, the earlier entries are already shifted, so the
      // structure must be dropped.
      rows[k] -= first;
      cols[k] -= first;
    }
    return std::nullopt;
  }

  std::vector<Index> rows;
  std::vector<Index> cols;
};

/// The reduced number of each of the user's `count` rows among `kept`; `kRemoved` for the others.
std::vector<Index> positions_among(const std::vector<Index>& kept, Index count) {
  std::vector<Index> positions(count, kRemoved);
  // With `kept` = {0, 2} and `count` = 4 the result is {0, kRemoved, 1, kRemoved}.
  for (Index k = 0; k < std::ssize(kept); ++k) positions[kept[k]] = k;
  return positions;
}

/// The entries whose row and column both have a reduced number, as a `Space` of the given shape.
template <class Space, class... Shape>
MappedStructure<Space> reduce(const UserStructure& user, const std::vector<Index>& row_positions,
                              const std::vector<Index>& col_positions, Shape... shape) {
  const auto survives = [&](Index k) {
    return row_positions[user.rows[k]] != kRemoved && col_positions[user.cols[k]] != kRemoved;
  };
  const auto nnz = static_cast<Index>(user.rows.size());
  std::size_t survivors = 0;
  // A first pass only counts, so that the three arrays below get their exact size.
  for (Index k = 0; k < nnz; ++k) survivors += survives(k) ? 1 : 0;

  std::vector<Index> rows(survivors);
  std::vector<Index> cols(survivors);
  std::vector<Index> map(survivors);
  for (Index k = 0, next = 0; k < nnz; ++k) {
    if (!survives(k)) continue;
    // The spaces are given 1-based indices, while `map` stays 0-based. If user row 2 is the second
    // kept row, its reduced position is 1 and it is stored as 2.
    rows[next] = row_positions[user.rows[k]] + 1;
    cols[next] = col_positions[user.cols[k]] + 1;
    map[next++] = k;
  }
  return {std::make_shared<const Space>(shape..., std::move(rows), std::move(cols)),
          std::move(map)};
}

std::optional<std::string> query_jacobian(const TNLPAdapter& adapter, DerivativeStructure& result) {
  const NlpInfo& info = adapter.nlp_info();
  // Checked before the count becomes the size of two vectors.
  if (info.nnz_jac_g < 0) {
    return base::format("TNLP::get_nlp_info reported nnz_jac_g = {} (must be ≥ 0).",
                        info.nnz_jac_g);
  }
  UserStructure user(info.nnz_jac_g);
  if (!adapter.tnlp().eval_jac_g({}, false, user.request())) {
    return "TNLP::eval_jac_g(Structure) returned false";
  }
  if (auto error = user.rebase("Jacobian", info.m, info.n, info.index_style)) return error;

  const ProblemPartition& partition = adapter.partition();
  const auto block = [&](const std::vector<Index>& rows) {
    return reduce<GenTMatrixSpace>(user, positions_among(rows, info.m), partition.full_to_reduced,
                                   static_cast<Index>(rows.size()), partition.n_x());
  };
  result.jac_c = block(partition.c_rows);
  result.jac_d = block(partition.d_rows);
  // The rows are moved away last, since `block` still reads them for c and d. They are 0-based by
  // now and cover the triplets of fixed variables too.
  result.full_jacobian_rows = std::move(user.rows);
  return std::nullopt;
}

std::optional<std::string> query_hessian(const TNLPAdapter& adapter, DerivativeStructure& result) {
  const NlpInfo& info = adapter.nlp_info();
  // Without a positive count the problem is not asked at all, and the result is a space without
  // entries. That differs from a refusal, which leaves `hessian.space` null.
  const bool offered = info.nnz_h_lag > 0;
  UserStructure user(offered ? info.nnz_h_lag : 0);
  // A refusal is no error: the limited-memory approximation does without.
  if (offered && !adapter.tnlp().eval_h({}, false, 1.0, {}, false, user.request())) {
    return std::nullopt;
  }
  if (auto error = user.rebase("Hessian", info.n, info.n, info.index_style)) return error;

  const ProblemPartition& partition = adapter.partition();
  // Rows and columns are both variables, so one position list serves for both and the dimension is
  // passed once.
  result.hessian = reduce<SymTMatrixSpace>(user, partition.full_to_reduced,
                                           partition.full_to_reduced, partition.n_x());
  return std::nullopt;
}

}  // namespace

base::Expected<DerivativeStructure, std::string> query_derivative_structure(
    const TNLPAdapter& adapter) {
  DerivativeStructure result;
  if (auto error = query_jacobian(adapter, result)) return base::Unexpected{*error};
  if (auto error = query_hessian(adapter, result)) return base::Unexpected{*error};
  return result;
}

}  // namespace tarsel
