#!/usr/bin/env bash
# Runs each fuzz target for a given time over its corpus (make fuzz):
#   fuzz/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]
# NORMAL_BUILD (environment): the normal build whose lun7cli writes package seeds.
# The corpus grows in BUILD_DIR/fuzz/corpus/<target> from run to run, started
# from the seeds (fuzz/make-seeds.sh); a crash, a sanitizer report, a broken
# property, an input slower than 10 s or one that takes more than 2 GB is kept
# in BUILD_DIR/fuzz/findings/ and fails the run. Replay a finding with
#   BUILD_DIR/src/fuzz/fuzz_<target> FILE
# FUZZ_JOBS (environment): how many targets run at once.
set -uo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(institution_file package_zip package_xml number_text cell_block layout)

bash "$src/fuzz/make-seeds.sh" "$build" "$build/fuzz/seeds" "${NORMAL_BUILD:-}" || exit 1
mkdir -p "$build/fuzz/findings" "$build/fuzz/logs"
declare -A maxlen=([institution_file]=65536 [package_zip]=65536 [package_xml]=65536
                   [number_text]=256 [cell_block]=4096 [layout]=65536)

jobs="${FUZZ_JOBS:-1}"
run_one() {
  local t="$1" exe="$build/src/fuzz/fuzz_$1" corpus="$build/fuzz/corpus/$1"
  local log="$build/fuzz/logs/$1.log"
  mkdir -p "$corpus"
  LSAN_OPTIONS="suppressions=$src/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" "$exe" "$corpus" "$build/fuzz/seeds/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${maxlen[$t]:-65536}" \
    -print_final_stats=1 -artifact_prefix="$build/fuzz/findings/$t-" >"$log" 2>&1
  echo $? > "$log.code"
}
for t in "${targets[@]}"; do
  [ -x "$build/src/fuzz/fuzz_$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
done
echo "fuzzing ${targets[*]}: $seconds s each, $jobs at once"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  log="$build/fuzz/logs/$t.log"
  code=$(cat "$log.code")
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  if [ "$code" -ne 0 ]; then
    failed=1
    echo "fuzz_$t: FINDING (exit $code) after ${runs:-?} executions; see $log and $build/fuzz/findings/"
  else
    echo "fuzz_$t: ${runs:-?} executions, $cov, corpus $(ls "$build/fuzz/corpus/$t" | wc -l), no findings"
  fi
done
exit $failed
