/*
 * Turns the `options` dict and the `warms` iterable of a batch call into C++ values. Each option
 * goes into one overlay under its name. Each warm start goes through read_warm, which has its
 * vectors read with the n or m of the instance at the same position. Messages about a warm start
 * carry its index, as in warms[2].x, and the first bad entry ends the reading.
 */
#include "tarsel/py/batch_arguments.h"

#include "tarsel/py/binding/from_python.h"
#include "tarsel/py/option_value.h"
#include "tarsel/py/vector_argument.h"

namespace tarsel::py {
namespace {

/// `container[key]`, or the empty object when that raises.
Object optional_item(const Object& container, const char* key) {
  PyObject* item = enter_interpreter(PyMapping_GetItemString, container.get(), key);
  // Any exception counts as a missing key, not just KeyError, and it must be cleared before
  // further API calls are made.
  if (item != nullptr) return Object::steal(item);
  PyErr_Clear();
  return {};
}

std::vector<double> read_warm_vector(const Object& info, std::size_t i, const char* key,
                                     std::size_t length) {
  const Object vector = optional_item(info, key);
  if (!vector) raise_value_error("warms[{}]: info dict is missing \"{}\"", i, key);
  return read_f64_vector(vector, length, base::format("warms[{}].{}", i, key));
}

WarmIterate read_warm(const Object& element, std::size_t i, const InstanceShape& shape) {
  // Both halves are taken as plain objects here, so this fails for anything but a tuple of two.
  // What they hold is checked below, where messages can name the field.
  const auto pair = try_from_python<std::pair<Object, Object>>(element);
  if (!pair) {
    raise_value_error("warms[{}]: expected an (x, info) pair as returned by a previous batch solve",
                      i);
  }
  const auto& [x, info] = *pair;
  WarmIterate warm;
  warm.x = read_f64_vector(x, shape.n, base::format("warms[{}].x", i));
  // Unlike the multipliers, `mu` may be absent or unreadable; warm.mu is then left without a
  // value.
  if (const Object mu = optional_item(info, "mu")) warm.mu = try_from_python<double>(mu);
  warm.mult_g = read_warm_vector(info, i, "mult_g", shape.m);
  warm.mult_x_L = read_warm_vector(info, i, "mult_x_L", shape.n);
  warm.mult_x_U = read_warm_vector(info, i, "mult_x_U", shape.n);
  return warm;
}

}  // namespace

OptionOverlay options_from_dict(const std::optional<Dict>& options) {
  OptionOverlay overlay;
  if (!options) return overlay;
  for (const auto& [key, value] : options->items()) {
    const auto name = try_from_python<std::string>(key);
    if (!name) raise_value_error("solve_nlp_batch: option names must be strings");
    if (!add_option_value(overlay, *name, value)) {
      raise_value_error("solve_nlp_batch: option {}: expected str / int / float / bool, got {}",
                        *name, value.type_name());
    }
  }
  return overlay;
}

std::vector<WarmIterate> read_warms(const Object& warms, std::span<const InstanceShape> shapes) {
  std::vector<WarmIterate> iterates;
  if (warms.is_none()) return iterates;
  for (Iterator elements(warms); const Object element = elements.next();) {
    const std::size_t i = iterates.size();
    // Tested before shapes[i] is touched and before the element is read. With 3 problems the
    // fourth element raises, so even an endless generator stops there.
    if (i == shapes.size()) {
      raise_value_error("warms: got more than the {} problems in the batch", shapes.size());
    }
    iterates.push_back(read_warm(element, i, shapes[i]));
  }
  // Just the short case is left here. An empty iterable fails too unless the batch is empty,
  // whereas None returned early.
  if (iterates.size() != shapes.size()) {
    raise_value_error("warms: got {} entries for {} problems", iterates.size(), shapes.size());
  }
  return iterates;
}

}  // namespace tarsel::py
