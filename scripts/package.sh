#!/usr/bin/env bash
# Release artifacts into dist/: the Debian package for amd64 and arm64 and
# the Windows ZIP (both programs, README, the manual as UTF-8 text).
#   bash scripts/package.sh
# Installs what a fresh Debian machine lacks with apt-get (as root), or
# prints the line that does: the compilers (native, aarch64, mingw-w64),
# groff for the text manual, and file and dpkg-dev, which the .deb's
# Depends line is worked out with. Builds in build-pkg-{amd64,arm64,win}/.
# Runs nothing it builds, so no emulator is needed. Any step that fails
# ends the script with its message and status 1.
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
version=1.6

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
command -v g++ >/dev/null || need+=(g++)
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ >/dev/null ||
  need+=(g++-mingw-w64-x86-64-posix)
{ command -v groff >/dev/null && command -v preconv >/dev/null; } || need+=(groff-base)
command -v file >/dev/null || need+=(file)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
install_missing "${need[@]}"

dist=$root/dist
mkdir -p "$dist"
made=()

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# runs a step with its output in LOG; when it fails, shows the end of the log
step() {  # step LOG command...
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "failed: $* (whole log: $log)"
  fi
}

build() {  # build DIR ARTIFACT [cmake options...]
  local dir=$1 artifact=$2
  shift 2
  echo "== $artifact"
  mkdir -p "$dir"
  step "$dir/configure.log" cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DQARVEL_TESTS=OFF -DQARVEL_BENCH=OFF "$@"
  step "$dir/build.log" cmake --build "$dir" -j"$jobs"
  rm -f "$dir/$artifact"
  step "$dir/cpack.log" bash -c 'cd "$1" && cpack' cpack "$dir"
  # cpack may only warn where it leaves something out (a Depends line)
  if grep -E 'CPack (Warning|Error)' "$dir/cpack.log" >&2; then
    fail "cpack warned while making $artifact (whole log: $dir/cpack.log)"
  fi
  [ -f "$dir/$artifact" ] || fail "cpack made no $artifact in $dir (log: $dir/cpack.log)"
  cp "$dir/$artifact" "$dist/"
  made+=("$dist/$artifact")
}

# a package says what it is, where it goes and what it needs
check_deb() {  # check_deb FILE ARCH
  local deb=$1 arch=$2 info files
  info=$(dpkg-deb -I "$deb") || fail "dpkg-deb cannot read $deb"
  files=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list $deb"
  for field in "Package: qarvel" "Version: $version" "Architecture: $arch" "Section: utils"; do
    grep -qx " $field" <<<"$info" || fail "$deb: no '$field' in its control file"
  done
  grep -qE '^ Depends: .*libc6' <<<"$info" || fail "$deb: its Depends line is missing or lacks libc6"
  grep -q 'not to keep anything secret' <<<"$info" || fail "$deb: the description does not say it is no secrecy"
  for f in ./usr/bin/qarvel ./usr/bin/qarlis ./usr/share/man/man1/qarvel.1 ./usr/share/man/man1/qarlis.1; do
    grep -q " $f\$" <<<"$files" || fail "$deb: holds no $f"
  done
}

build "$root/build-pkg-amd64" "qarvel_${version}_amd64.deb"
check_deb "$dist/qarvel_${version}_amd64.deb" amd64
build "$root/build-pkg-arm64" "qarvel_${version}_arm64.deb" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake"
check_deb "$dist/qarvel_${version}_arm64.deb" arm64
zip=qarvel-$version-windows-x64.zip
build "$root/build-pkg-win" "$zip" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"
listing=$(cd "$root/build-pkg-win" && cmake -E tar tf "$dist/$zip") || fail "cannot list $zip"
for f in qarvel.exe qarlis.exe README.md qarvel.txt qarlis.txt; do
  grep -qE "(^|/)$f\$" <<<"$listing" || fail "$zip: holds no $f"
done
# the text manual keeps its accented letters (the page's résumé.txt example)
grep -q 'résumé' "$root/build-pkg-win/qarvel.txt" || fail "$zip: qarvel.txt lost its accented letters"

echo "== made:"
ls -l "${made[@]}"
