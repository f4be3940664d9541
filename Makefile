# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: run test build build-asan setup test-main test-asan format format-check fuzz clean

setup:
	@scripts/setup.sh

# The program users run and the main test pass: optimised, with debug info.
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKEINFOLD_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@$(BUILD)/skeinfold fg

# Unformatted code fails the tests, as a failing test does.
format-check:
	@scripts/format.sh --check

format:
	@scripts/format.sh

test-main: build format-check
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-main test-asan

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Coverage-guided fuzzing of the OneNote reader (clang + libFuzzer); not part of `make test`.
fuzz:
	@scripts/setup.sh --fuzz
	@tests/fuzz/run.sh
