#!/usr/bin/env bash
# The main job: builds the Release configuration, runs the benchmarks,
# printing each one's ratio against the baseline measured in the same run,
# then the ASIO streaming demo with its default options.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
# Only what this job runs: the benchmarks and the demo, not the tests.
cmake --build "$dir" -j "${VELMORA_JOBS:-$(nproc)}" --target velmora_benchmarks velmora_asio_demo
for bench in "$dir"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  "$bench" "$@"
done

echo "=== velmora_asio_demo"
"$dir"/tools/asiodemo/velmora_asio_demo --output "$dir"/asiodemo.wav
