#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs them, four at a time.
#   scripts/fuzz.sh [SECONDS per target, default 60] [TARGET, e.g. link_reply]
# FUZZ_JOBS targets run at once (4); BUILD_JOBS compile jobs (all cores).
# Each target starts from its seeds (fuzz/corpus/<target>/) and its findings so far
# (fuzz/regressions/<target>/); what it learns on the way stays in build-fuzz/corpus/.
# A finding is written to fuzz/regressions/<target>/ (crash-..., timeout-..., leak-...,
# oom-...): once fixed, commit it there and ./test.sh replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
ONLY="${2:-}"
JOBS="${FUZZ_JOBS:-4}"
BUILD_DIR=build-fuzz

scripts/setup.sh --clang "$BUILD_DIR" -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}" --target fuzz_targets

targets=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  [ -z "$ONLY" ] || [ "$ONLY" = "$name" ] && targets+=("$name")
done
((${#targets[@]})) || { echo "no fuzz target named $ONLY"; exit 2; }

# Qt and the system libraries keep no frame pointers, so past the caller of malloc the fast
# unwinder reads stack data as return addresses: every run then stores new "unique" stacks
# that AddressSanitizer never frees (about 3 KB a run, gigabytes in half an hour). Two frames
# are always sound; a finding is replayed with whole stacks below.
FULL_STACKS="malloc_context_size=30:fast_unwind_on_malloc=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:malloc_context_size=2}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local name=$1 work="$BUILD_DIR/corpus/$1" found="fuzz/regressions/$1"
  mkdir -p "$work" "$found" "$BUILD_DIR/logs"
  local seeds=(fuzz/corpus/"$name")
  touch "$BUILD_DIR/logs/$name.start"
  # The committed seeds and findings first, each once and whole (no length cap), as
  # ./test.sh replays them: an oracle that fails on one of them is a finding of this run.
  local inputs=()
  mapfile -t inputs < <(find "${seeds[@]}" "$found" -maxdepth 1 -type f ! -name README | sort)
  {
    echo "=== replay of ${#inputs[@]} seeds and findings"
    if ((${#inputs[@]})); then
      "$BUILD_DIR/fuzz/${name}_fuzz" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=1 "${inputs[@]}" 2>&1 \
        || echo "replay failed"
    fi
  } >"$BUILD_DIR/logs/$name.log"
  "$BUILD_DIR/fuzz/${name}_fuzz" "$work" "${seeds[@]}" "$found" \
      -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 -max_len=8192 \
      -artifact_prefix="$found/" -print_final_stats=1 -close_fd_mask=1 \
      >>"$BUILD_DIR/logs/$name.log" 2>&1 || true
  for finding in $(find "$found" -maxdepth 1 -type f -newer "$BUILD_DIR/logs/$name.start"); do
    echo "=== $finding again, with whole allocation stacks"
    ASAN_OPTIONS="$ASAN_OPTIONS:$FULL_STACKS" "$BUILD_DIR/fuzz/${name}_fuzz" "$finding" \
        -artifact_prefix="$BUILD_DIR/logs/again-" 2>&1 || true
  done >>"$BUILD_DIR/logs/$name.log"
  rmdir "$found" 2>/dev/null || true
}
export -f run_one
export BUILD_DIR SECONDS_EACH FULL_STACKS
echo "Fuzzing ${targets[*]} for ${SECONDS_EACH} s each, $JOBS at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'

status=0
printf '%-14s %12s %10s %8s %s\n' target runs "runs/s" edges findings
for name in "${targets[@]}"; do
  log="$BUILD_DIR/logs/$name.log"
  runs=$(grep -oE 'number_of_executed_units: +[0-9]+' "$log" | awk '{print $2}' | tail -1)
  rate=$(grep -oE 'average_exec_per_sec: +[0-9]+' "$log" | awk '{print $2}' | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  found=$(grep -cE '^==[0-9]+==ERROR|oracle failed|^replay failed|^SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer|ALARM: working on the last Unit|out-of-memory' "$log" || true)
  printf '%-14s %12s %10s %8s %s\n' "$name" "${runs:-?}" "${rate:-?}" "${edges:-?}" "$found"
  if [ "$found" != 0 ] || [ -z "${runs:-}" ]; then
    status=1
    echo "  see $log; the input is under fuzz/regressions/$name/"
  fi
done
exit $status
