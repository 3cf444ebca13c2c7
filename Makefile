# Shortcuts over the CMake presets. `PYTHON=` chooses the interpreter, `CMAKE_FLAGS=` adds settings.

# Looked for only when a recipe needs it, which is after the packages are there.
PYTHON ?= $(shell scripts/find-python)
JOBS ?= $(shell getconf _NPROCESSORS_ONLN)
FUZZERS ?= capi lu nl options
FUZZ_SECONDS ?= 600

configure = cmake --preset $(1) -DPython_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS)
sources = $(shell find src include tests bench fuzz examples -name '*.h' -o -name '*.c' -o -name '*.cpp')
runtimes = $(foreach name,libasan.so libstdc++.so,$(shell $(CXX) -print-file-name=$(name)))

.PHONY: build test example bench sanitize fuzz format check-format typecheck tidy options-reference \
  packages clean

build: packages
	$(call configure,release)
	cmake --build build --target tarsel_module orvex_shared

test: build
	cmake --build build
	ctest --test-dir build --parallel $(JOBS) --output-on-failure
	PYTHONPATH=build/python $(PYTHON) -m pytest

example: build
	@for example in examples/*.py; do \
	  echo; echo "== $$example"; PYTHONPATH=build/python $(PYTHON) $$example || exit; \
	done

bench: build
	cmake --build build
	@for benchmark in build/bench/*_bench; do $$benchmark || exit; done

# The interpreter is not instrumented: it needs the runtimes preloaded, and it leaks by design.
sanitize: packages
	$(call configure,sanitize)
	cmake --build build-sanitize
	ctest --test-dir build-sanitize --parallel $(JOBS) --output-on-failure
	LD_PRELOAD="$(runtimes)" ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=build-sanitize/python \
	  $(PYTHON) -m pytest -m "not measures_memory"

# Needs Clang and its sanitizer runtimes (Debian: clang, libclang-rt-dev).
# Each fuzzer keeps its corpus, and any input that breaks it, in build-fuzz/.
fuzz: packages
	$(call configure,fuzz)
	cmake --build build-fuzz --target fuzzers
	mkdir -p $(FUZZERS:%=build-fuzz/corpus/%) build-fuzz/corpus/nl
	cp examples/*.nl build-fuzz/corpus/nl
	for name in $(FUZZERS); do \
	  build-fuzz/fuzz/$${name}_fuzzer build-fuzz/corpus/$$name -artifact_prefix=build-fuzz/$$name- \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=30 -len_control=0 -close_fd_mask=1 || exit; \
	done

format: packages
	@clang-format -i $(sources)

check-format: packages
	@clang-format --dry-run --Werror $(sources)

# The stubs, as a user's type checker reads them, and the examples against them.
typecheck: build
	PYTHONPATH=build/python $(PYTHON) -m mypy --cache-dir build/mypy-cache -p tarsel
	PYTHONPATH=build/python $(PYTHON) -m mypy --cache-dir build/mypy-cache examples/*.py

tidy: build
	run-clang-tidy -quiet -p build '$(CURDIR)/src/'

options-reference: build
	PYTHONPATH=build/python $(PYTHON) scripts/options_reference.py >docs/options.md

packages:
	@scripts/install-packages

clean:
	rm -rf build build-*
