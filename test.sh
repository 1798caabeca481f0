#!/usr/bin/env bash
# Builds and runs every test in the three configurations:
#   asan  64-bit, AddressSanitizer + UndefinedBehaviorSanitizer, warnings are errors
#   tsan  ThreadSanitizer, the tests labelled "concurrency", on real time
#   m32   32-bit (-m32 -msse2 -mfpmath=sse) without sanitizers
# Usage: ./test.sh [asan|tsan|m32 ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
mkdir -p build

jobs=$(nproc)
configs=("$@")
if ((${#configs[@]} == 0)); then configs=(asan tsan m32); fi

declare -A timing
for config in "${configs[@]}"; do
  start=$(date +%s)
  dir="build/$config"
  ctest_args=(--test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error)
  runner=()
  case "$config" in
    asan) cmake_args=(-DVELMORA_SANITIZER=address -DVELMORA_WERROR=ON) ;;
    tsan) cmake_args=(-DVELMORA_SANITIZER=thread -DVELMORA_BENCH=OFF)
          ctest_args+=(-L concurrency)
          # ThreadSanitizer needs the classic address-space layout.
          runner=(setarch "$(uname -m)" -R) ;;
    m32)  cmake_args=(-DVELMORA_M32=ON -DVELMORA_BENCH=OFF) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
  echo "=== $config: configure and build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${cmake_args[@]}" > "$dir.configure.log" 2>&1 \
    || { mkdir -p build; cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  echo "=== $config: test"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  "${runner[@]}" ctest "${ctest_args[@]}"
  timing[$config]=$(( $(date +%s) - start ))
done

echo
for config in "${configs[@]}"; do
  printf '%-5s %4d s\n' "$config" "${timing[$config]}"
done
