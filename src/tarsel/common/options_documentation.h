#pragma once

#include <string>
#include <string_view>

#include "tarsel/common/registered_options.h"

namespace tarsel {

/// `Latex` and `Doxygen` give the plain text behind a notice in their comment syntax.
enum class PrintOptionsMode { Text, Latex, Doxygen };

/// Any text but "latex" and "doxygen" means `Text`.
PrintOptionsMode parse_print_options_mode(std::string_view text);

/// Every option that has a description, under its category, in the order of registration.
std::string options_documentation_text(const RegisteredOptions& registry, PrintOptionsMode mode,
                                       bool show_advanced);

}  // namespace tarsel
