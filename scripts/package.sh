#!/usr/bin/env bash
# Release artifacts into dist/: the Debian package for amd64 and arm64 and
# the Windows ZIP (both programs, a README.txt for Windows, the licence and
# the manual as text).
#   bash scripts/package.sh [amd64|arm64|windows|all]    (default: all)
# QARVEL_MAINTAINER="Name <address>" gives the packages' Maintainer field;
# without it the field is a placeholder. Installs what a fresh Debian machine
# lacks with apt-get (as root), or prints the line that does: the compilers
# (native, aarch64, mingw-w64), arm64's C and C++ libraries (with dpkg
# --add-architecture arm64) that the arm64 Depends line is worked out from,
# groff for the text manual, file, dpkg-dev and lintian. Builds in
# build-pkg-{amd64,arm64,win}/. Runs nothing it builds, so no emulator is
# needed. Each .deb must pass lintian without an error; its warnings are
# shown. Any step that fails ends the script with its message and status 1.
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

case "${1:-all}" in
  all) targets=(amd64 arm64 windows) ;;
  amd64|arm64|windows) targets=("$1") ;;
  *) echo "usage: $0 [amd64|arm64|windows|all]" >&2; exit 2 ;;
esac
wants() { [[ " ${targets[*]} " == *" $1 "* ]]; }

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
if wants amd64 || wants arm64; then
  command -v file >/dev/null || need+=(file)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v lintian >/dev/null || need+=(lintian)
fi
if wants amd64; then
  command -v g++ >/dev/null || need+=(g++)
fi
if wants arm64; then
  command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
  # dpkg-shlibdeps names the packages that hold the libraries the programs
  # link: arm64's own, not the cross compiler's copies
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] ||
      fail "arm64's libraries are needed; add the architecture with: sudo dpkg --add-architecture arm64"
    dpkg --add-architecture arm64
  fi
  for lib in libc6 libstdc++6 libgcc-s1; do
    dpkg-query -W -f='${Status}\n' "$lib:arm64" 2>/dev/null | grep -q ' installed$' || need+=("$lib:arm64")
  done
fi
if wants windows; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ >/dev/null ||
    need+=(g++-mingw-w64-x86-64-posix)
  { command -v groff >/dev/null && command -v preconv >/dev/null; } || need+=(groff-base)
fi
install_missing "${need[@]}"

dist=$root/dist
mkdir -p "$dist"
made=()

# runs a step with its output in LOG; when it fails, shows the end of the log
step() {  # step LOG command...
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "failed: $* (whole log: $log)"
  fi
}

# the flags Debian builds its packages with, all its hardening included
# (stack protector, fortified calls, read-only relocations bound at start),
# for the architecture given
debian_flags() {  # debian_flags ARCH: cmake options
  local cxx ld
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cxx="$(DEB_HOST_ARCH=$1 dpkg-buildflags --get CPPFLAGS) $(DEB_HOST_ARCH=$1 dpkg-buildflags --get CXXFLAGS)"
  ld=$(DEB_HOST_ARCH=$1 dpkg-buildflags --get LDFLAGS)
  printf '%s\n' "-DCMAKE_CXX_FLAGS=$cxx" "-DCMAKE_EXE_LINKER_FLAGS=$ld"
}

# configures, builds and packs DIR; sets `version` to project()'s, as cpack
# uses it, and `artifact` to what cpack made
build() {  # build DIR EXT [cmake options...]
  local dir=$1 ext=$2
  shift 2
  mkdir -p "$dir"
  step "$dir/configure.log" cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DQARVEL_TESTS=OFF -DQARVEL_BENCH=OFF -DQARVEL_MAINTAINER="${QARVEL_MAINTAINER:-}" "$@"
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake")
  [ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $dir/CPackConfig.cmake"
  step "$dir/build.log" cmake --build "$dir" -j"$jobs"
  rm -f "$dir"/*."$ext"
  step "$dir/cpack.log" bash -c 'cd "$1" && cpack' cpack "$dir"
  # cpack may only warn where it leaves something out (a Depends line)
  if grep -E 'CPack (Warning|Error)' "$dir/cpack.log" >&2; then
    fail "cpack warned while making the .$ext (whole log: $dir/cpack.log)"
  fi
  artifact=$(cd "$dir" && ls -- *"$version"*."$ext" 2>/dev/null || true)
  [ -n "$artifact" ] && [ -f "$dir/$artifact" ] || fail "cpack made no .$ext of version $version in $dir (log: $dir/cpack.log)"
  cp "$dir/$artifact" "$dist/"
  made+=("$dist/$artifact")
}

# a package says what it is, holds what Debian asks for, and passes lintian
check_deb() {  # check_deb FILE ARCH
  local deb=$1 arch=$2 info files lint
  info=$(dpkg-deb -I "$deb") || fail "dpkg-deb cannot read $deb"
  files=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list $deb"
  for field in "Package: qarvel" "Version: $version" "Architecture: $arch" "Section: utils"; do
    grep -qx " $field" <<<"$info" || fail "$deb: no '$field' in its control file"
  done
  # what dpkg-shlibdeps found: the architecture's own libraries
  local depends
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  local names
  names=" $(sed 's/ ([^)]*)//g; s/,//g' <<<"$depends") "
  for lib in libc6 libstdc++6 libgcc-s1; do
    [[ $names == *" $lib "* ]] || fail "$deb: Depends ($depends) lacks $lib"
  done
  ! grep -q -- '-cross' <<<"$depends" || fail "$deb: Depends names the cross compiler's libraries: $depends"
  grep -q 'not to keep anything secret' <<<"$info" || fail "$deb: the description does not say it is no secrecy"
  for f in ./usr/bin/qarvel ./usr/bin/qarlis ./usr/share/man/man1/qarvel.1.gz ./usr/share/man/man1/qarlis.1.gz \
           ./usr/share/doc/qarvel/copyright ./usr/share/doc/qarvel/changelog.gz; do
    grep -q " $f\$" <<<"$files" || fail "$deb: holds no $f"
  done
  echo "lintian $(basename "$deb"):"
  if [ "$(id -u)" -eq 0 ]; then
    lint=(lintian --allow-root)
  else
    lint=(lintian)
  fi
  # errors fail; warnings are shown, and README says why each one is left
  "${lint[@]}" --fail-on error "$deb" | sed 's/^/  /' || fail "lintian found errors in $deb"
  echo "  (end of lintian's report)"
}

if wants amd64; then
  echo "== amd64 package"
  mapfile -t flags < <(debian_flags amd64)
  build "$root/build-pkg-amd64" deb "${flags[@]}"
  check_deb "$dist/$artifact" amd64
fi
if wants arm64; then
  echo "== arm64 package"
  mapfile -t flags < <(debian_flags arm64)
  build "$root/build-pkg-arm64" deb "${flags[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake"
  check_deb "$dist/$artifact" arm64
fi
if wants windows; then
  echo "== Windows ZIP"
  win=$root/build-pkg-win
  build "$win" zip -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"
  zip=$artifact
  listing=$(cd "$win" && cmake -E tar tf "$dist/$zip") || fail "cannot list $zip"
  echo "$zip holds:"
  sed 's/^/  /' <<<"$listing"
  for f in qarvel.exe qarlis.exe README.txt LICENSE.txt qarvel.txt qarlis.txt; do
    grep -qE "(^|/)$f\$" <<<"$listing" || fail "$zip: holds no $f"
  done
  ! grep -qE '\.md$' <<<"$listing" || fail "$zip: holds a Markdown file"
  # Notepad's line ends on every line of the texts
  for f in README.txt LICENSE.txt qarvel.txt qarlis.txt; do
    if grep -q $'[^\r]$\|^$' "$win/$f"; then
      fail "$zip: $f has a line without CRLF"
    fi
  done
  # the text manual keeps its accented letters (the page's résumé.txt example)
  grep -q 'résumé' "$win/qarvel.txt" || fail "$zip: qarvel.txt lost its accented letters"
  # --help names the manual the ZIP carries
  grep -qa 'The manual: qarvel.txt' "$win/qarvel.exe" || fail "$zip: qarvel.exe's --help does not name qarvel.txt"
fi

echo "== made:"
ls -l "${made[@]}"
