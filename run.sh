#!/usr/bin/env bash
# The main job: builds the Release configuration, runs the benchmarks,
# printing each one's ratio against the baseline measured in the same run,
# the ASIO streaming demo, then the control panel's session: headless with the
# walk and its screenshots unless DISPLAY is set (VELMORA_HEADLESS=1 forces
# headless).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
# Only what this job runs: the benchmarks and the demo, not the tests.
cmake --build "$dir" -j "${VELMORA_JOBS:-$(nproc)}" --target velmora_benchmarks velmora_asio_demo velmora_panel_session
for bench in "$dir"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  "$bench" "$@"
done

# The streaming demo twice, 20 s each beside one busy thread per core: at the
# driver's preferred buffer size and at its smallest (the demo asks the driver).
demo="$dir"/tools/asiodemo/velmora_asio_demo
for size in preferred min; do
  echo "=== velmora_asio_demo: $size buffer size, --load $(nproc); machine $(uptime | sed 's/.*load average/load average/')"
  args=(--seconds 20 --load "$(nproc)" --output "$dir/asiodemo-$size.wav")
  [ "$size" = min ] && args+=(--buffer-size min)
  "$demo" "${args[@]}" || echo "(the demo exited with $?)"
done

# The control panel over the simulated device: headless, both skins with the
# walk, screenshots under $dir/panel-screenshots; on a display it opens there
# until closed.
echo "=== velmora_panel_session"
session=("$dir"/tools/panelsession/velmora_panel_session --screenshots "$dir/panel-screenshots")
[ "${VELMORA_HEADLESS:-0}" = 1 ] && session+=(--headless)
"${session[@]}"
