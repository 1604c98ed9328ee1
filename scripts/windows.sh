#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 and tests them under wine: the
# unit tests that need no Linux (built for Windows), then the end-to-end suite
# (built for Linux) driving qarvel.exe and qarlis.exe through
# tests/launcher/windows.sh. Prints the counts and the time taken.
#   bash scripts/windows.sh
# WIN_BUILD=DIR builds in DIR and DIR-e2e instead of build-win and
# build-win-e2e, so that two of these runs keep apart.
# Installs what a fresh Debian machine lacks (mingw-w64, wine, GoogleTest's
# sources) with apt-get as root, or prints the line that does and stops.
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
win=${WIN_BUILD:-$root/build-win}  # the Windows build, its unit tests and the wine prefix
e2e=$win-e2e                       # the Linux test suite that drives the Windows programs
began=$(date +%s)
# the names in the tests are UTF-8: wine turns them into UTF-16 by the
# locale's character set, which a machine with no locale set lacks
export LANG=C.UTF-8 LC_ALL=C.UTF-8

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
command -v g++ >/dev/null || need+=(g++)
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  command -v x86_64-w64-mingw32-g++-win32 >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || need+=(wine wine64)
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# wine's recommended packages (fonts, sound, graphics) are not needed to run
# console programs
install_missing --no-install-recommends "${need[@]}"
jobs=$(nproc)
# a step's own output only when it fails
quiet() {  # quiet LOG COMMAND...
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -40 "$log" >&2; echo "failed: $*" >&2; exit 1; }
}

echo "== Windows build (mingw-w64) and its unit tests"
mkdir -p "$win" "$e2e"
quiet "$win/configure.log" cmake -S "$root/tests/windows-build" -B "$win" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"
quiet "$win/build.log" cmake --build "$win" -j"$jobs"
# only the system's own DLLs: the programs run from any folder on their own
for exe in "$win/qarvel/qarvel.exe" "$win/qarvel/qarlis.exe"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  echo "$(basename "$exe") needs: $dlls"
  if echo "$dlls" | tr ' ' '\n' | grep -viqE '^(KERNEL32|msvcrt|SHELL32|ADVAPI32|USER32|ucrtbase|api-ms-win-.*)\.dll$|^$'; then
    echo "$(basename "$exe") needs a DLL that Windows does not have" >&2
    exit 1
  fi
done

# a wine of our own, kept running between the many short runs of the tests
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# a server wine started on its own (for a program run by hand here) ends
# seconds after its last program; the test that starts the next one then
# starts a new server and wine's services, which hold that test's pipes
# open until it times out: this build's prefix gets one that stays
wineserver -k >/dev/null 2>&1 || true  # fails when none serves the prefix
wineserver -w
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# makes the prefix, or starts its services, with no output of ours for them
# to hold open
wineboot -i >/dev/null 2>&1

units_log=$win/units.log
status=0
wine "$win/qarvel_windows_tests.exe" --gtest_filter=-ChunkIo.* >"$units_log" 2>&1 </dev/null || status=$?
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$units_log" || true
if [ $status -ne 0 ]; then
  grep -B5 -A15 "Failure" "$units_log" | head -100 >&2 || true
fi
units_pass=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$units_log")
units_fail=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$units_log")
units_skip=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$units_log")
units_time=$(($(date +%s) - began))

echo "== End-to-end suite (Linux) against the Windows programs under wine"
quiet "$e2e/configure.log" cmake -S "$root" -B "$e2e" -DQARVEL_TESTS=ON -DQARVEL_BENCH=OFF \
  -DQARVEL_TEST_LAUNCHER="$root/tests/launcher/windows.sh;$win/qarvel"
quiet "$e2e/build.log" cmake --build "$e2e" --target qarvel_tests -j"$jobs"
# the suites that test the Linux programs themselves (fault injection, the
# install, the fuzz replays) are the ordinary build's
export QARVEL_TARGET=windows
e2e_log=$e2e/windows-ctest.log
(cd "$e2e" && ctest -j"$jobs" --timeout 300 --output-on-failure \
   -E '^(fault_injection|fuse_faults|realfs_copies|install_and_manual_pages|fuzz_replay\..*)$') >"$e2e_log" 2>&1 || status=1
# -a: the tests print names that are not UTF-8
grep -aE 'tests passed|tests failed|Not Run|Failed|\*\*\*Skipped' "$e2e_log" || true
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$e2e_log")
e2e_fail=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$e2e_log")
e2e_skip=$(grep -c '\*\*\*Skipped' "$e2e_log" || true)
e2e_pass=$((${total:-0} - ${e2e_fail:-0} - e2e_skip))
if [ $status -ne 0 ]; then
  grep -B2 -A30 "Failure" "$e2e_log" | head -200 >&2 || true
fi

echo "== Names across systems: stored on Linux, restored on Windows, and back"
x=$e2e/cross
rm -rf "$x" && mkdir -p "$x/plain" "$x/linux" "$x/windows" "$x/back"
cross=0 cross_fail=0
for name in "résumé.txt" "Übersicht.txt" "naïve café.txt" "日本語.txt"; do
  printf 'contents of %s\n' "$name" >"$x/plain/$name"
done
(cd "$x/linux" && "$e2e/qarvel" "../plain/*.*" pw1234 >/dev/null </dev/null)
(cd "$x/windows" && wine "$win/qarvel/qarlis.exe" "../linux/*.QVL" pw1234 >/dev/null </dev/null)
(cd "$x/windows" && rm -f ./*.QVL && wine "$win/qarvel/qarvel.exe" "*.txt" pw1234 >/dev/null </dev/null)
(cd "$x/back" && "$e2e/qarlis" "../windows/*.QVL" pw1234 >/dev/null </dev/null)
for f in "$x"/plain/*; do
  name=$(basename "$f")
  for where in windows back; do
    cross=$((cross + 1))
    if ! cmp -s "$f" "$x/$where/$name"; then
      echo "not restored under its own name in $where: $name" >&2
      cross_fail=$((cross_fail + 1))
      status=1
    fi
  done
done
echo "$cross names checked, $cross_fail not restored"

echo "== Ctrl-C (SIGINT, which wine turns into a console event) mid-file"
c=$e2e/ctrl-c
rm -rf "$c" && mkdir -p "$c" && truncate -s 200M "$c/big.bin"
(cd "$c" && exec wine "$win/qarvel/qarvel.exe" big.bin pw1234 >out.txt 2>err.txt </dev/null) &
pid=$!
for _ in $(seq 400); do
  # the hidden temporary file, named after its output or not
  ls -A "$c" | grep -q '^\..*qarvel-' && break
  sleep 0.05
done
sent=1
kill -INT $pid 2>/dev/null || sent=0
rc=0
wait $pid || rc=$?
left=$(ls -A "$c" | grep -c '^\..*qarvel-' || true)
[ $sent = 1 ] || echo "qarvel.exe ended before Ctrl-C was sent (its temporary file was never seen)" >&2
# STATUS_CONTROL_C_EXIT, 0xC000013A, of which a Linux parent sees the low byte
echo "exit status $rc (0xC000013A & 0xFF = 58), temporary files left: $left"
ctrl_c_fail=0
if [ $sent = 0 ] || [ "$rc" -ne 58 ] || [ "$left" -ne 0 ] || [ -e "$c/big.QVL" ]; then
  ctrl_c_fail=1
  status=1
fi
rm -rf "$c"

took=$(($(date +%s) - began))
echo "Windows unit tests: ${units_pass:-0} passed, ${units_fail:-0} failed, ${units_skip:-0} skipped (${units_time}s with the build)"
echo "End-to-end under wine: $e2e_pass passed, ${e2e_fail:-0} failed, $e2e_skip skipped"
echo "Windows build and tests: ${took}s"
echo "Names across systems: $((cross - cross_fail)) passed, $cross_fail failed"
echo "Ctrl-C: $((1 - ctrl_c_fail)) passed, $ctrl_c_fail failed"
echo "$((${units_pass:-0} + e2e_pass + cross - cross_fail + 1 - ctrl_c_fail)) passed, $((${units_fail:-0} + ${e2e_fail:-0} + cross_fail + ctrl_c_fail)) failed, $((${units_skip:-0} + e2e_skip)) skipped"
exit $status
