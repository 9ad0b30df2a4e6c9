# The two set-up commands of the README: `make run` and `make test`. Both
# install what is missing, configure and build first.
PRESET ?= debug
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test asan tsan bench fuzz format format-check clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Only the two programs and the examples: no test target.
run: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target nimbrel_programs
	build/$(PRESET)/bin/nimbrel run list

test: build
	ctest --preset $(PRESET)

asan:
	$(MAKE) test PRESET=asan

tsan:
	$(MAKE) test PRESET=tsan

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	scripts/run-benchmarks build/bench

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz $${FUZZ_SECONDS:-20}

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

format-check:
	git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror

# The Debian package, from a release build without the tests.
.PHONY: package
package: deps
	cmake --preset release -B build/package -DNIMBREL_BUILD_TESTS=OFF >/dev/null
	cmake --build build/package -j $(JOBS) --target package

clean:
	rm -rf build
