#!/usr/bin/env bash
# Builds the programs and the whole test suite for another processor and
# runs them there under qemu-user: aarch64 (64-bit Arm) and s390x (IBM Z,
# big-endian, where every byte order the file format fixes is tested).
#   bash scripts/cross.sh [aarch64|s390x|all]     (default: all)
# Builds in build-cross-ARCH/. Installs the cross compilers, qemu-user and
# the GoogleTest sources with apt-get where they are missing (as root), or
# prints the line that does. Ends with "ARCH: N passed, N failed, N skipped"
# per processor; status 1 when a test failed or could not be built.
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

case "${1:-all}" in
  all) arches=(aarch64 s390x) ;;
  aarch64|s390x) arches=("$1") ;;
  *) echo "usage: $0 [aarch64|s390x|all]" >&2; exit 2 ;;
esac

# what the build needs for every processor asked for
bash "$root/scripts/deps.sh"
need=()
for arch in "${arches[@]}"; do
  command -v "$arch-linux-gnu-g++" >/dev/null || need+=("g++-$arch-linux-gnu")
done
command -v qemu-aarch64 >/dev/null && command -v qemu-s390x >/dev/null || need+=(qemu-user)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
install_missing "${need[@]}"

# counts the results in a ctest log: "passed failed skipped"
count() {
  local passed skipped total
  passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec' "$1" || true)
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Skipped +[0-9.]+ sec' "$1" || true)
  total=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$1" || true)
  echo "$passed $((total - passed - skipped)) $skipped"
}

summary=()
status=0
for arch in "${arches[@]}"; do
  echo "== $arch: building"
  build="$root/build-cross-$arch"
  toolchain="$root/cmake/toolchain-$arch-linux-gnu.cmake"
  start=$SECONDS
  # GoogleTest compiled for the target, installed where this build finds it
  gtest="$build/googletest-root"
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$build/googletest" -j"$jobs" >/dev/null
    cmake --install "$build/googletest" >/dev/null
  fi
  log="$build/ctest.log"
  if ! { cmake -S "$root" -B "$build/main" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DCMAKE_BUILD_TYPE=Release -DQARVEL_TESTS=ON \
           -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null &&
         cmake --build "$build/main" -j"$jobs" >"$build/build.log" 2>&1; }; then
    tail -n 30 "$build/build.log" >&2 || true
    echo "$arch: the build failed (whole log: $build/build.log)" >&2
    summary+=("$arch: 0 passed, 1 failed, 0 skipped")
    status=1
    continue
  fi
  built=$((SECONDS - start))
  echo "== $arch: testing under $(command -v "qemu-$arch")"
  tested=$SECONDS
  # the whole run too has a limit: a process a test leaves behind holds
  # ctest's pipe, and ctest then waits for it past any test's timeout
  ran=0
  (cd "$build/main" && timeout -k 30 1200 ctest -j"$jobs" --timeout 300 --output-on-failure </dev/null) \
    >"$log" 2>&1 || ran=$?
  if ((ran == 124 || ran == 137)); then
    echo "$arch: the tests did not end within 1200 s (what ctest had said: $log)" >&2
  fi
  ((ran == 0)) || status=1
  grep -vE '^ *Start +[0-9]+:' "$log" | grep -vE ' Passed +[0-9.]+ sec$' || true
  read -r passed failed skipped < <(count "$log")
  echo "$arch: build ${built}s, tests $((SECONDS - tested))s, $((passed + failed + skipped)) tests"
  summary+=("$arch: $passed passed, $failed failed, $skipped skipped")
done

printf '%s\n' "${summary[@]}"
exit "$status"
