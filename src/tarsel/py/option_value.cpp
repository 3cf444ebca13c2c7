#include "tarsel/py/option_value.h"

#include "tarsel/py/binding/from_python.h"

namespace tarsel::py {

bool add_option_value(OptionOverlay& overlay, const std::string& name, const Object& value) {
  if (PyUnicode_Check(value.get())) {
    overlay.string_options.push_back({name, value.str()});
  } else if (PyBool_Check(value.get())) {
    overlay.string_options.push_back({name, value.is_true() ? "yes" : "no"});
  } else if (const auto integer = try_from_python<std::int64_t>(value)) {
    overlay.integer_options.push_back({name, *integer});
  } else if (const auto number = try_from_python<double>(value)) {
    overlay.numeric_options.push_back({name, *number});
  } else {
    return false;
  }
  return true;
}

}  // namespace tarsel::py
