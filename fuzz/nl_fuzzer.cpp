// Any text must give either a one-line refusal or a model that can be evaluated.

#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "base/utf8.h"
#include "support/nl_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Larger sizes only slow the search down: a header alone can ask for a million variables.
  constexpr std::size_t kLargestModel = 1000;

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!base::is_valid_utf8(text)) return 0;
  auto file = tarsel::nl::parse_nl(text);
  if (!file) {
    base::check(file.error().find('\n') == std::string::npos, "a refusal of several lines");
    base::check(base::is_valid_utf8(file.error()), "a refusal that splits a character");
    return 0;
  }
  if (file->n + file->m > kLargestModel) return 0;
  auto model = tarsel::nl::build_nl_model(std::move(*file));
  if (!model) return 0;
  const tarsel::testing::NlEvaluation at_start(*model, model->x0());
  const tarsel::testing::NlEvaluation elsewhere(*model, std::vector(model->x0().size(), 0.7));
  return 0;
}
