# Everything a fresh Debian 12 machine needs:
#   make run         install what is missing, build, start the program (head installation)
#   make run-branch  the same for a branch installation in a folder of its own
#   make test        install, build, run every test through CTest
#   make test-sanitize  the same in a build with AddressSanitizer and
#                    UndefinedBehaviorSanitizer (build-sanitize/); any report fails
#   make format-check   every tracked .cpp/.h as clang-format would leave it
#   make fuzz        clang build with libFuzzer (build-fuzz/), each fuzz target run
#                    FUZZ_SECONDS (default 60) over its corpus; a finding fails
#   make faults      lun7cli's write paths killed at seeded random moments and
#                    given a failing disk (tests/faults); faults-short: the CI form
# CMAKE_FLAGS go to both builds (CI: -DLUN7_WERROR=ON).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run run-branch test test-sanitize faults faults-short bench format format-check clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	cd $(BUILD)/app && ./lun7

run-branch: build
	cd $(BUILD)/app-branch && ./lun7

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The tests' sanitizer settings are in tests/CMakeLists.txt.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DLUN7_SANITIZE=ON -DLUN7_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j$(JOBS)

# SEED picks the points; a fault is printed with the command that replays it.
SEED ?= 1
faults: build
	$(BUILD)/src/tests/faults/lun7_faults --suite all --seed $(SEED)

faults-short: build
	$(BUILD)/src/tests/faults/lun7_faults --suite all --seed $(SEED) --short

# clang and its libFuzzer runtime are needed here only (fuzz/install-deps.sh);
# lun7cli of the normal build writes the package seeds.
fuzz: build
	@bash fuzz/install-deps.sh
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DLUN7_FUZZ=ON \
	  -DLUN7_BUILD_TESTS=OFF -DLUN7_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	NORMAL_BUILD=$(BUILD) bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	$(BUILD)/src/bench/lun7_bench
	$(BUILD)/src/bench/lun7_control_bench
	$(BUILD)/src/bench/lun7_package_bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
