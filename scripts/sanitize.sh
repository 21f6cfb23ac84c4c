#!/usr/bin/env bash
# The unit and simulator tests (and the fuzz replays) built with clang under
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/, and the
# sweep of the setup dialog's fields (typed into offscreen, each refusal undone after its
# event) from the shell's window tests. Any report fails the test that made it.
#   scripts/sanitize.sh [ctest arguments]      e.g. scripts/sanitize.sh -R BrixReply
# (with arguments, only the unit and simulator tests they pick)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-sanitize

# Light optimisation and line tables only: the sanitizers need no more, and the build
# stays short on a small CI machine.
scripts/setup.sh --clang "$BUILD_DIR" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCORVANE_SANITIZE=ON
# Only what the unit and simulator tests run: their programs, the replays, and the
# programs those tests start; and the shell's window tests for the sweep.
mapfile -t targets < <(ninja -C "$BUILD_DIR" -t targets all \
  | sed -n 's/^\(tst_[a-z]*_\(unit\|sim\)\|tst_shell_gui\|fuzzreplay_[a-z_]*\|corvane\|corvane-sim\|corvane-script\|corvane-test-child\): .*/\1/p' | sort -u)
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

# The dynamic TLS of a library a plugin brings in (libjpeg through the JPEG image plugin) is
# recorded with wrong bounds by this runtime on this glibc, and the leak check at exit then
# faults in its own tracer ("Tracer caught signal 11") now and then; those blocks are heap
# blocks the thread's TLS already reaches, so they need no interception to be scanned.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The layer check builds with the compiler, not under test: it runs in ./test.sh.
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" -L 'unit|sim' -E '^Layers\.' "$@"
if (($# == 0)); then
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" -R '^(Fields/SettingsSweep|Editors/EditorSweep)\.'
fi
