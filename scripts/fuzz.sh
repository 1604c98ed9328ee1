#!/usr/bin/env bash
# A short fuzz of each target, under AddressSanitizer and
# UndefinedBehaviorSanitizer: a fixed seed and a fixed number of runs from a
# copy of its corpus (the repository is left as it is), so that a failure can
# be repeated. A crash, a leak or a hang fails the run and prints the input
# that found it in base64, ready to be added to the corpus.
#   bash scripts/fuzz.sh [TARGET...]        default: decrypt wildmatch roundtrip
# FUZZ_SEED sets the seed, FUZZ_RUNS_<target> a target's runs, FUZZ_BUILD the
# build directory (default fuzz-build-ci). Without clang++ nothing is fuzzed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/fuzz-build-ci}
seed=${FUZZ_SEED:-1}
# about a minute for the three on one core of a small machine
declare -A runs=([decrypt]=60000 [wildmatch]=500000 [roundtrip]=250000)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decrypt wildmatch roundtrip)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found: nothing fuzzed (apt-get install clang)"
  exit 0
fi

# chunks of 3000 bytes (any multiple of 4 makes the same files): a body of
# several chunks, and the reads ahead and writes behind that only such a
# body gets, are then a few kilobytes, cheap enough to fuzz; the replays in
# the test run keep the chunks the programs are built with. The fuzz preset
# of CMakePresets.json, in a directory of its own.
(cd "$root" && cmake --preset fuzz -B "$build" -DCMAKE_CXX_FLAGS=-DQARVEL_CHUNK_UNITS=1 \
   -DQARVEL_TESTS=OFF -DQARVEL_BENCH=OFF >/dev/null)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qarvel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

status=0
for t in "${targets[@]}"; do
  var=FUZZ_RUNS_$t
  n=${!var:-${runs[$t]:-100000}}
  cp -r "$root/fuzz/corpus/$t" "$work/$t"
  mkdir "$work/$t-crashes"
  seeds=$(find "$work/$t" -maxdepth 1 -type f ! -name '.*' | wc -l)
  start=$SECONDS
  # run from the work directory with a relative corpus, as the README says;
  # the targets' own messages are dropped (-close_fd_mask), the fuzzer's and
  # the sanitizers' reports are kept
  rc=0
  (cd "$work" && TMPDIR=$work "$build/fuzz/${t}_fuzz" -seed="$seed" -runs="$n" -timeout=30 \
     -close_fd_mask=3 -artifact_prefix="$work/$t-crashes/" "$t") >"$work/$t.log" 2>&1 || rc=$?
  inited=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.*/\1/p' "$work/$t.log")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$t.log" || true)
  added=$(( $(find "$work/$t" -maxdepth 1 -type f ! -name '.*' | wc -l) - seeds ))
  crashes=("$work/$t-crashes"/*)
  [ -e "${crashes[0]}" ] || crashes=()
  if [ "$rc" -ne 0 ] || [ ${#crashes[@]} -gt 0 ]; then
    status=1
    echo "fuzz $t: FAILED (status $rc) after $((SECONDS - start)) s; the fuzzer's report:"
    # from the report's first line, without the sanitizer's shadow-byte map
    report=$(awk '/ERROR|runtime error|deadly signal/ { on = 1 }
                  /^Shadow bytes around/ { skip = 1 } /ABORTING/ { skip = 0 }
                  on && !skip' "$work/$t.log" | tail -n 80)
    if [ -n "$report" ]; then echo "$report"; else tail -n 40 "$work/$t.log"; fi
    for c in "${crashes[@]}"; do
      echo "fuzz $t: failing input $(basename "$c") ($(stat -c %s "$c") bytes); to add it to the corpus:"
      echo "base64 -d >fuzz/corpus/$t/$(basename "$c") <<'EOF'"
      base64 -w 76 "$c"
      echo "EOF"
    done
  elif [ -z "$inited" ] || [ "$inited" -lt "$seeds" ]; then
    # the seeds were not all run: the corpus path was lost on the way
    status=1
    echo "fuzz $t: FAILED: ${inited:-no} inputs run at start for $seeds seeds"
    tail -n 20 "$work/$t.log"
  else
    stats=$(sed 's/^.*DONE *//; s/[[:space:]]\+/ /g' <<<"$done_line")
    echo "fuzz $t: $n runs, seed $seed, $seeds seeds, $added new inputs, $((SECONDS - start)) s: $stats"
  fi
done
exit "$status"
