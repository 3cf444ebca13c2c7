#include "tarsel/py/option_value.h"

#include "tarsel/py/binding/from_python.h"

namespace tarsel::py {

bool add_option_value(OptionOverlay& overlay, const std::string& name, const Object& value) {
  OptionOverlay setting;
  if (PyUnicode_Check(value.get())) {
    setting.string_options.push_back({name, value.str()});
  } else if (PyBool_Check(value.get())) {
    setting.string_options.push_back({name, value.is_true() ? "yes" : "no"});
  } else if (const auto integer = try_from_python<std::int64_t>(value)) {
    setting.integer_options.push_back({name, *integer});
  } else if (const auto number = try_from_python<double>(value)) {
    setting.numeric_options.push_back({name, *number});
  } else {
    return false;
  }
  // The kinds are applied in a fixed order, so an earlier setting of another kind could be applied
  // after this one.
  overlay.forget(name);
  overlay.append(setting);
  return true;
}

}  // namespace tarsel::py
