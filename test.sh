#!/usr/bin/env bash
# Builds and runs every test in the three configurations (tests labelled
# "x11" on a virtual X display of their own, under Xvfb):
#   asan  clang 16, 64-bit, AddressSanitizer + UndefinedBehaviorSanitizer
#         (its function-type check included): every test
#   tsan  g++, ThreadSanitizer: builds the whole system and runs the tests
#         labelled "concurrency", on real time
#   m32   g++, 32-bit (-m32 -msse2 -mfpmath=sse) without sanitizers
#   fuzz  clang, ASan+UBSan: runs every libFuzzer target of fuzz/ for a bounded
#         time (VELMORA_FUZZ_SECONDS each, default 60); any report fails it.
#         Not among the default three, which replay the seed corpora only.
# Warnings are errors in each of them, so both compilers' warnings count.
# Objects go through the machine's compiler cache (ccache, outside the
# clone), which every clone on the machine shares.
# Usage: ./test.sh [asan|tsan|m32|fuzz ...]   (default: asan tsan m32)
# VELMORA_JOBS sets the parallel build and test jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
mkdir -p build

jobs=${VELMORA_JOBS:-$(nproc)}
configs=("$@")
if ((${#configs[@]} == 0)); then configs=(asan tsan m32); fi

# Whether this machine runs 32-bit programs (some kernels are built without
# that support): if not, the 32-bit configuration is built but not run.
runs_32bit() {
  local probe
  probe=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' > "$probe/probe.c"
  gcc -m32 "$probe/probe.c" -o "$probe/probe" 2>/dev/null && "$probe/probe" 2>/dev/null
  local status=$?
  rm -rf "$probe"
  return $status
}

# Runs each fuzz target on a working copy of its seed corpus (what it finds
# stays in the build folder; the seeds in the tree are not touched). A crash,
# a sanitizer report, a leak or a slow input stops the run and fails it; the
# input is kept as <build>/fuzz-artifacts/<target>-*.
run_fuzz_targets() {
  local dir=$1 seconds=${VELMORA_FUZZ_SECONDS:-60} target name log status
  fuzz_summary=""
  mkdir -p "$dir/fuzz-corpus" "$dir/fuzz-artifacts"
  for target in "$dir"/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    log="$dir/fuzz-$name.log"
    echo "=== fuzz: $name for $seconds s"
    mkdir -p "$dir/fuzz-corpus/$name"
    status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/fuzz-artifacts/$name-" \
        "$dir/fuzz-corpus/$name" "fuzz/corpus/$name" > "$log" 2>&1 || status=$?
    if ((status)); then
      tail -n 80 "$log"
      echo "fuzz: $name found a fault (exit $status); its log: $log" >&2
      exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units' "$log" || true
    fuzz_summary+="$name: $(grep -m1 -oE '^stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$') runs; "
  done
}

# Runs a command on a virtual X display of its own, 1280 x 1024 at 120 dpi
# (not the headless 96, so the DPI read from the server shows). The server
# takes a free display number itself and says which (-displayfd), so that
# runs started together (clones side by side) never meet on one display, as
# they can when each picks a number before its server starts. Clients get in
# only with the run's cookie, filed for any display number (family 0xFFFF,
# no address, no number).
on_virtual_display() {
  local dir pid display status=0
  dir=$(mktemp -d)
  { printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'; head -c 16 /dev/urandom; } > "$dir/auth"
  Xvfb -displayfd 3 -nolisten tcp -auth "$dir/auth" -screen 0 1280x1024x24 +bs -dpi 120 \
    3> "$dir/display" 2> "$dir/server.log" &
  pid=$!
  # The server goes with the run, however the run ends.
  trap 'kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; rm -rf "$dir"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  for _ in $(seq 300); do
    if [[ $(wc -l < "$dir/display") -ge 1 ]] || ! kill -0 "$pid" 2> /dev/null; then break; fi
    sleep 0.1
  done
  display=$(head -n 1 "$dir/display")
  if [[ -n $display ]]; then
    DISPLAY=":$display" XAUTHORITY="$dir/auth" "$@" || status=$?
  else
    echo "the virtual X display did not start within 30 s:" >&2
    cat "$dir/server.log" >&2
    status=1
  fi
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  rm -rf "$dir"
  trap - EXIT INT TERM
  return "$status"
}

clang=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
# Sanitizer reports name functions and lines.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

declare -A timing
declare -A outcome
for config in "${configs[@]}"; do
  start=$(date +%s)
  dir="build/$config"
  ctest_args=(--test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error)
  runner=()
  case "$config" in
    asan) cmake_args=("${clang[@]}" -DVELMORA_SANITIZER=address) ;;
    tsan) cmake_args=(-DVELMORA_SANITIZER=thread -DVELMORA_BENCH=OFF)
          ctest_args+=(-L concurrency)
          # ThreadSanitizer needs the classic address-space layout.
          runner=(setarch "$(uname -m)" -R) ;;
    m32)  cmake_args=(-DVELMORA_M32=ON -DVELMORA_BENCH=OFF -DVELMORA_LIST_TESTS=ON)
          if ! runs_32bit; then cmake_args+=(-DVELMORA_LIST_TESTS=OFF); fi ;;
    fuzz) cmake_args=("${clang[@]}" -DVELMORA_SANITIZER=address -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF
                      -DVELMORA_LIST_TESTS=OFF) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
  echo "=== $config: configure and build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=ON "${cmake_args[@]}" > "$dir.configure.log" 2>&1 \
    || { mkdir -p build; cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  timing[$config]=$(( $(date +%s) - start ))
  if [[ $config == fuzz ]]; then
    run_fuzz_targets "$dir"
    timing[$config]=$(( $(date +%s) - start ))
    outcome[$config]="passed (${fuzz_summary})"
    continue
  fi
  if [[ " ${cmake_args[*]} " == *" -DVELMORA_LIST_TESTS=OFF "* ]]; then
    echo "=== $config: built; this machine does not run 32-bit programs, so its tests are not run"
    outcome[$config]="built, tests not run (no 32-bit support in this kernel)"
    continue
  fi
  echo "=== $config: test"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  "${runner[@]}" ctest "${ctest_args[@]}" -LE x11
  # Tests that need an X display run one at a time on a virtual one (their
  # windows would otherwise overlap on the shared screen).
  if [[ $config != tsan ]]; then
    on_virtual_display ctest --test-dir "$dir" -j 1 --output-on-failure --no-tests=ignore -L x11
  fi
  timing[$config]=$(( $(date +%s) - start ))
  outcome[$config]="passed"
done

echo
for config in "${configs[@]}"; do
  printf '%-5s %4d s  %s\n' "$config" "${timing[$config]}" "${outcome[$config]}"
done
