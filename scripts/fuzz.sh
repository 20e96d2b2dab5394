#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, GUI off, in build-fuzz/ or $FUZZ_BUILD_DIR)
# and runs each from its seed corpus in fuzz/corpus/.
#
#   scripts/fuzz.sh RUNS [target...]          each target for RUNS executions
#   scripts/fuzz.sh --seconds N [target...]   each target for N seconds
#
# Prints, per target, the executions made and whether it crashed; exits 1
# when any target crashed, hung (over 10 s on one input) or broke an
# invariant. Inputs that did are kept in <build>/fuzz-artifacts/.
# The corpus a run grows is kept in <build>/fuzz-corpus/ when
# FUZZ_KEEP_CORPUS=1; otherwise each run starts from the seeds alone.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 RUNS | --seconds N [target...]" >&2; exit 2; }
(($# >= 1)) || usage
if [[ $1 == --seconds ]]; then
  (($# >= 2)) || usage
  limit=(-max_total_time="$2"); what="$2 s"; shift 2
else
  [[ $1 =~ ^[0-9]+$ ]] || usage
  limit=(-runs="$1"); what="$1 runs"; shift
fi

BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
if [[ ! -f $BUILD/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMOCHUAN_BUILD_GUI=OFF -DMOCHUAN_BUILD_TESTS=OFF -DMOCHUAN_BUILD_BENCH=OFF -DMOCHUAN_FUZZ=ON >/dev/null
fi
# Re-run the configure step so a new fuzz target is picked up.
cmake "$BUILD" >/dev/null
mapfile -t available < "$BUILD/fuzz-targets.txt"
targets=("$@")
((${#targets[@]})) || targets=("${available[@]}")
cmake --build "$BUILD" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p "$BUILD/fuzz-artifacts" "$BUILD/fuzz-logs"
failed=0
printf '%-14s %12s %10s  %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  work="$BUILD/fuzz-corpus/$t"
  [[ ${FUZZ_KEEP_CORPUS:-0} == 1 ]] || rm -rf "$work"
  mkdir -p "$work"
  log="$BUILD/fuzz-logs/$t.log"
  set +e
  "$BUILD/bin/fuzz_$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/fuzz-artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if ((rc == 0)); then
    result=ok
  else
    result="CRASHED (exit $rc, log $log)"
    failed=1
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written' "$log" | head -5 | sed 's/^/    /' >&2
  fi
  printf '%-14s %12s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$result"
done
echo "fuzz: ${#targets[@]} targets, $what each: $([[ $failed == 0 ]] && echo 'no crash' || echo 'CRASHES FOUND')"
exit $failed
