#!/usr/bin/env bash
# The main job: builds the Release configuration and runs the benchmarks,
# printing each one's ratio against the baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$dir" -j "$(nproc)"
for bench in "$dir"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  "$bench" "$@"
done
