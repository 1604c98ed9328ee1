#!/usr/bin/env bash
# Builds and runs every test: the ordinary build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under
# ThreadSanitizer (any report fails the run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --all
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -DQARVEL_TESTS=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

if [ "${QARVEL_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build-sanitize" -DQARVEL_TESTS=ON -DQARVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build-sanitize" -j"$jobs"
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  (cd "$root/build-sanitize" && ctest --output-on-failure -j"$jobs")
fi

if [ "${QARVEL_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build-tsan" -DQARVEL_TESTS=ON -DQARVEL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build-tsan" -j"$jobs"
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  (cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs")
fi
