#!/usr/bin/env bash
# Builds and runs every test: the ordinary build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under
# ThreadSanitizer (any report fails the run). Each is a preset of
# CMakePresets.json (release, sanitize, tsan), so that by hand
#   cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
# builds and runs one of them the same way. QARVEL_SKIP_SANITIZERS=1 runs
# only the first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --all
jobs=$(nproc)
cd "$root"

presets=(release)
[ "${QARVEL_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(sanitize tsan)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DQARVEL_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
