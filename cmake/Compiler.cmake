# Compiler settings that hold for every target.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

# Results must not depend on the instruction set, so a multiply-add is fused only where the code
# asks for it. Leaving errno alone changes no value and lets square roots vectorize.
add_compile_options(-ffp-contract=off -fno-math-errno)

# Designated initializers are how settings are written here, and they leave fields out on purpose.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(TARSEL_WERROR)
  add_compile_options(-Werror)
endif()

if(TARSEL_SANITIZE)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TARSEL_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Error records name their source file; keep the build machine's folders out of that name.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
