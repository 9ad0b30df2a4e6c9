#!/usr/bin/env bash
# make-run-test.sh <source dir> <build dir>
#
# `make run` builds only what it runs: of everything the target it names
# would build in a fresh tree (ninja's list of commands, dependencies
# included), nothing compiles a test, test-support, benchmark or fuzz source
# or links a test library, while the whole build does; and it builds both
# programs and the resource bundle.
set -euo pipefail

source_dir=$(realpath "$1")
build=$(realpath "$2")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The target `make run` builds, read from the Makefile's own commands.
target=$(make -n -C "$source_dir" run PRESET=debug JOBS=1 2>/dev/null |
  sed -n 's/.*cmake --build .*--target \([^ ]*\).*/\1/p' | head -n1)
[[ -n $target ]] || fail "make run names no --target"
make -n -C "$source_dir" run PRESET=debug JOBS=1 2>/dev/null | grep -q 'nimbrel run list$' ||
  fail "make run does not run the list example"

test_commands() {
  ninja -C "$build" -t commands "$1" |
    grep -E '/(Tests|TestSupport|Benchmarks|Fuzz)/|-lgtest|-lgmock|libgtest|libgmock|libbenchmark' || true
}

everything=$(test_commands all | wc -l)
((everything > 0)) || fail "the whole build shows no test commands: the check would see none"
run_commands=$(ninja -C "$build" -t commands "$target")
tests=$(test_commands "$target")
[[ -z $tests ]] || fail "make run ($target) builds test code: $(head -n 3 <<<"$tests")"
for output in "-o Nimbrel.bundle/nimbrel " "-o Nimbrel.bundle/ExtensionHost.bundle/nimbrel-extension-host " \
  "NimbrelExtensions_NimbrelExtensions.bundle"; do
  grep -qF -- "$output" <<<"$run_commands" || fail "make run ($target) does not build $output"
done
echo "make run ($target): $(wc -l <<<"$run_commands") commands, no test code;" \
  "the whole build: $(ninja -C "$build" -t commands all | wc -l) commands, $everything of test code"
