# The two set-up commands: `make run` and `make test`. Both install what is missing first:
# `make run` what building and running need, `make test` also the tools of the tests.
BUILD      ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD  ?= build-win
JOBS       ?= $(shell nproc)

.PHONY: run test build build-asan windows setup setup-test setup-windows setup-test-windows test-main test-asan \
	test-windows format format-check fuzz clean

# The package groups of scripts/setup.sh; each larger group includes the run group.
setup:
	@scripts/setup.sh run
setup-test:
	@scripts/setup.sh test
setup-windows:
	@scripts/setup.sh windows
setup-test-windows:
	@scripts/setup.sh test windows

# The program users run and the main test pass: optimised, with debug info.
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKEINFOLD_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The Windows program, cross-compiled with MinGW-w64: $(WIN_BUILD)/Skeinfold.exe beside
# "App Files", and the installer $(WIN_BUILD)/Skeinfold-Setup.exe.
windows: setup-windows
	@scripts/build-win-deps.sh $(CURDIR)/$(WIN_BUILD)
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DSKEINFOLD_TESTS=ON >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

run: build
	@$(BUILD)/skeinfold fg

# Unformatted code fails the tests, as a failing test does.
format-check:
	@scripts/format.sh --check

format:
	@scripts/format.sh

test-main: setup-test build format-check
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup-test build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Windows program and its installer under Wine.
test-windows: setup-test-windows windows
	@tests/windows/e2e.sh $(WIN_BUILD)
	@tests/windows/installer.sh $(WIN_BUILD)
	@tests/windows/unit.sh $(WIN_BUILD) base_tests.exe json_tests.exe zip_tests.exe pagefile_tests.exe platform_tests.exe \
		http_tests.exe core_tests.exe store_tests.exe export_tests.exe search_tests.exe onenote_tests.exe import_tests.exe windows_tests.exe

test: test-main test-asan test-windows

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)

# Coverage-guided fuzzing of the OneNote reader (clang + libFuzzer); not part of `make test`.
fuzz:
	@scripts/setup.sh fuzz
	@tests/fuzz/run.sh
