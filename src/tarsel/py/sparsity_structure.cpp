/*
 * Turns the (rows, cols) that a Python callback returned into index vectors that fit the matrix.
 * Each half is read as 64-bit integers, from an integer array or item by item; then the lengths
 * are compared, and last every index is checked and narrowed.
 */
#include "tarsel/py/sparsity_structure.h"

#include <utility>

#include "tarsel/py/binding/from_python.h"

namespace tarsel::py {
namespace {

constexpr std::string_view kRows = "structure rows";
constexpr std::string_view kCols = "structure cols";

void check_entry_count(std::size_t count, std::string_view label) {
  if (!std::in_range<Index>(count)) {
    raise_value_error("{}: more entries than the solver's signed-32-bit Index range", label);
  }
}

std::int64_t read_index(const Object& item, std::string_view label) {
  try {
    return from_python<std::int64_t>(item);
  } catch (const PythonError&) {
    // The conversion error is replaced by a ValueError that carries its text and says which half
    // was being read.
    raise_value_error("{}: expected int sequence ({})", label, CaughtError().text());
  }
}

std::vector<std::int64_t> read_index_vector(const Object& object, std::string_view label) {
  // An array knows its length, so the count is tested before anything is copied.
  if (ArrayView<std::int64_t>::of(object) || ArrayView<std::int32_t>::of(object)) {
    check_entry_count(checked(PyObject_Size(object.get())), label);
    return from_python<std::vector<std::int64_t>>(object);
  }
  std::vector<std::int64_t> indices;
  for (Iterator items(object); const Object item = items.next();) {
    indices.push_back(read_index(item, label));
    // Other iterables may not know their length; testing after each item stops even an endless one
    // just past the limit.
    check_entry_count(indices.size(), label);
  }
  return indices;
}

std::vector<Index> narrowed(const std::vector<std::int64_t>& indices, Index limit,
                            std::string_view label) {
  for (const std::int64_t index : indices) {
    // Checked at full width, before the return narrows the values. With a limit of 4, indices 0 to
    // 3 pass.
    if (index < 0 || index >= limit) {
      raise_value_error("{}: index {} out of range [0, {})", label, index, limit);
    }
  }
  return {indices.begin(), indices.end()};
}

}  // namespace

SparsityStructure parse_structure(const Object& result, Index row_count, Index col_count) {
  // Only the outer pair must be a tuple or list; its halves may be arrays or other iterables.
  if (!PyTuple_Check(result.get()) && !PyList_Check(result.get())) {
    raise_value_error("structure must be a tuple or list (rows, cols)");
  }
  const auto pair = from_python<std::vector<Object>>(result);
  if (pair.size() != 2) raise_value_error("structure must be a (rows, cols) pair");
  const auto rows = read_index_vector(pair[0], kRows);
  const auto cols = read_index_vector(pair[1], kCols);
  if (rows.size() != cols.size()) {
    raise_value_error("structure rows and cols length mismatch: {} vs {}", rows.size(),
                      cols.size());
  }
  // Braced initializers are evaluated in order, so a bad row is reported before a bad column.
  return {narrowed(rows, row_count, kRows), narrowed(cols, col_count, kCols)};
}

}  // namespace tarsel::py
