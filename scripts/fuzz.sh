#!/usr/bin/env bash
# Fuzzes the parsers of untrusted bytes: builds the "fuzz" preset (clang, libFuzzer, ASan,
# UBSan), then runs every fuzz target (or the ones named) for the given time, several at once,
# each on one core, and prints per target: executions, executions per second, coverage (libFuzzer's
# cov and ft) and what it found. Exit status 1 when any target found a crash, leak, timeout or
# out-of-memory input.
#
#   scripts/fuzz.sh [--time SECONDS] [--jobs N] [--no-build] [TARGET...]
#
# Each target keeps its corpus in build-fuzz/fuzz-runs/<target>/corpus across runs (started from
# the build's seed corpus and fuzz/regressions/<target>); findings land beside it in artifacts/,
# the full log in fuzz.log. A finding becomes an input file in fuzz/regressions/<target>/, which
# the ordinary test suite runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=$(nproc)
build=yes
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-build) build=no; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ "$build" = yes ]; then
  scripts/install-deps.sh --fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --parallel "$jobs"
fi

bin=build-fuzz/fuzz
seeds=$bin/seed-corpus
runs=build-fuzz/fuzz-runs
if [ ${#targets[@]} -eq 0 ]; then
  for executable in "$bin"/velvo_fuzz_*; do
    [ -x "$executable" ] && [ -f "$executable" ] && targets+=("${executable##*/velvo_fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $bin (build the fuzz preset first)" >&2
  exit 1
fi

# The tokens each input format is made of, so that mutations reach past the first syntax check.
dictionary_of() {
  case "$1" in
    zip_central_directory) echo fuzz/dictionaries/zip.dict ;;
    pair_input|server_base) echo fuzz/dictionaries/text.dict ;;
    *) echo fuzz/dictionaries/json.dict ;;
  esac
}

run_one() {
  local target=$1 work=$runs/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  touch "$work/started"
  local inputs=("$work/corpus" "$seeds/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  # New inputs go to the first folder only; the seeds and regressions stay as they are.
  # Leaks count as findings; a slow input (10 s) or 2 GiB of memory too.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  QT_QPA_PLATFORM=offscreen \
    "$bin/velvo_fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536 \
      -dict="$(dictionary_of "$target")" \
      -artifact_prefix="$work/artifacts/" "${inputs[@]}" >"$work/fuzz.log" 2>&1 || true
}

echo "fuzzing ${#targets[@]} targets for ${seconds} s each, at most $jobs at once" >&2
running=0
for target in "${targets[@]}"; do
  if [ ! -x "$bin/velvo_fuzz_$target" ]; then
    echo "no fuzz target $target" >&2
    exit 2
  fi
  rm -f "$runs/$target/fuzz.log"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-22s %12s %9s %7s %8s %8s  %s\n' target executions exec/s cov ft corpus findings
for target in "${targets[@]}"; do
  work=$runs/$target log=$runs/$target/fuzz.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  progress=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$progress")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$progress")
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/artifacts" -type f -newer "$work/started" -printf '%f ')
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|Test unit written' "$log"; then
    status=1
    [ -n "$findings" ] || findings="see $log"
  fi
  printf '%-22s %12s %9s %7s %8s %8s  %s\n' "$target" "${executions:-?}" "${speed:-?}" \
    "${cov:-?}" "${ft:-?}" "$corpus" "${findings:-none}"
done
exit "$status"
