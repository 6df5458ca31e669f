#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them in turn for the
# given number of seconds (default 20), niced, one at a time.  The committed
# seeds in fuzz/corpus/<target> are read; inputs found on the way are kept
# in <build>/work/<target> (not committed).  Prints a line of figures per
# target and fails when a target found a crash, a hang, a leak or a
# sanitizer report (its reproducer is left under <build>/artifacts).
#   fuzz/run_all.sh [seconds-per-target] [target...]
# Environment: FUZZ_BUILD (build directory, default build-fuzz),
# CC/CXX (default clang-14/clang++-14).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-20}"
shift || true
build="${FUZZ_BUILD:-$root/build-fuzz}"

export CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}"
nice -n 19 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
nice -n 19 cmake --build "$build" -j2 >/dev/null || { cmake --build "$build" -j1; exit 1; }

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$here"/targets/*_fuzz.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi

mkdir -p "$build/work" "$build/artifacts" "$build/logs"
failed=0
for target in "${targets[@]}"; do
  work="$build/work/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work"
  extra=()
  [ "$target" = response ] && extra+=(-max_len=4096)
  [ -f "$here/dictionaries/$target.dict" ] && extra+=(-dict="$here/dictionaries/$target.dict")
  # Leaks are checked by the harness and at the end of the run (LeakSanitizer),
  # not by libFuzzer after each input; see harness.cpp.
  # The last run's log is kept as it was; it would be read for figures.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    nice -n 19 "$build/${target}_fuzz" "$work" "$here/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${extra[@]}" \
      >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1)
  corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1)
  if [ $status -eq 0 ]; then
    printf '%-9s ok     %4ss  execs %-9s %s %s %s\n' "$target" "$seconds" "${execs:-?}" "$cov" "$ft" "$corpus"
  else
    failed=1
    printf '%-9s FAILED (status %d)  see %s\n' "$target" "$status" "$log"
    grep -E 'ERROR|SUMMARY|harness:|Test unit written' "$log" | head -10
  fi
done
exit $failed
