#!/usr/bin/env bash
# Which lines of decryptor/ and common/ a fuzz target's corpus reaches: the
# target's replay built with clang's coverage instrumentation (no sanitizer,
# no fuzzer) runs every input of the corpus once, and llvm-cov counts.
#   bash scripts/fuzz-coverage.sh [-u] [TARGET [CORPUS-DIR...]]
# TARGET is decrypt (default), wildmatch or roundtrip; the corpus defaults to
# fuzz/corpus/TARGET. -u also lists every line not reached, with its text.
# COVER_BUILD names the build directory (default fuzz-build-cov), LLVM the
# suffix of the llvm tools (default -14).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COVER_BUILD:-$root/fuzz-build-cov}
llvm=${LLVM--14}
uncovered=0
if [ "${1:-}" = -u ]; then
  uncovered=1
  shift
fi
target=${1:-decrypt}
[ $# -gt 0 ] && shift
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=("$root/fuzz/corpus/$target")

for tool in clang++ "llvm-profdata$llvm" "llvm-cov$llvm"; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz-coverage: $tool not found (apt-get install clang llvm)" >&2
    exit 1
  fi
done

flags="-fprofile-instr-generate -fcoverage-mapping"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DQARVEL_TESTS=OFF -DQARVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${target}_replay" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qarvel-cover-XXXXXX")
trap 'rm -rf "$work"' EXIT
# the decryptor's own messages about the inputs are not wanted here
LLVM_PROFILE_FILE="$work/replay.profraw" TMPDIR=$work \
  "$build/fuzz/${target}_replay" "${corpora[@]}" 2>"$work/replay.log" ||
  { cat "$work/replay.log" >&2; exit 1; }
grep '^replayed' "$work/replay.log" || true
"llvm-profdata$llvm" merge -sparse "$work/replay.profraw" -o "$work/replay.profdata"
"llvm-cov$llvm" export -format=lcov -instr-profile="$work/replay.profdata" \
  "$build/fuzz/${target}_replay" "$root/decryptor" "$root/common" >"$work/lcov"

# per file: lines with code, lines reached; then the total, and the sources
# the target does not link at all (a program's main, what the harness replaces)
sources=$(cd "$root" && find decryptor common -name '*.cpp' | sort | tr '\n' ' ')
awk -v root="$root/" -v list="$uncovered" -v sources="$sources" '
  /^SF:/ { file = substr($0, 4); if (index(file, root) == 1) file = substr(file, length(root) + 1)
          files[++n] = file; lines[file] += 0 }
  /^DA:/ { split(substr($0, 4), d, ","); lines[file]++
           if (d[2] > 0) hit[file]++; else miss[file] = miss[file] " " d[1] }
  END {
    printf "%-28s %7s %7s %7s\n", "file", "lines", "reached", "cover"
    for (i = 1; i <= n; i++) {
      f = files[i]; total += lines[f]; reached += hit[f]
      printf "%-28s %7d %7d %6.1f%%\n", f, lines[f], hit[f], lines[f] ? 100 * hit[f] / lines[f] : 0
    }
    printf "%-28s %7d %7d %6.1f%%\n", "total", total, reached, total ? 100 * reached / total : 0
    k = split(sources, all, " ")
    for (j = 1; j <= k; j++)
      if (!(all[j] in lines))
        absent = absent " " all[j]
    if (absent != "")
      print "not in the target:" absent
    if (list)
      for (i = 1; i <= n; i++) {
        f = files[i]
        if (miss[f] == "") continue
        print ""
        print "not reached in " f ":"
        delete src
        for (r = 1; (getline line < (root f)) > 0; r++)
          src[r] = line
        close(root f)
        k = split(miss[f], m, " ")
        for (j = 1; j <= k; j++)
          printf "%5d  %s\n", m[j], src[m[j]]
      }
  }' "$work/lcov"
