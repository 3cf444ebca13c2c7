/*
 * Builds a debugger's single-element edit on the virtual block read and block write, so that an
 * implementation supplies only those two.
 */
#include "tarsel/common/solver_introspection.h"

#include "base/format.h"

namespace tarsel {

EditRefusal SolverIntrospection::set_element(std::string_view name, std::size_t index,
                                             double value) {
  Values values = read_block(name);
  if (!values) return base::format("unknown block `{}` or no iterate yet", name);
  if (index >= values->size()) {
    return base::format("index {} out of range for block `{}` (dimension {})", index, name,
                        values->size());
  }
  (*values)[index] = value;
  // The whole block goes back, and a refusal by the implementation reaches the caller unchanged.
  return write_block(name, *values);
}

std::string SolverIntrospection::wrong_dimension(std::string_view name, std::size_t dim,
                                                 std::size_t given) {
  return base::format("block `{}` has dimension {}, got {} value(s)", name, dim, given);
}

}  // namespace tarsel
