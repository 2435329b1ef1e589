#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (in build-fuzz/) and runs each one
# in two phases:
#
#   scripts/fuzz.sh [seconds per harness, default 60]
#
# FUZZ_MAX_LEN sets the longest input for every harness (by default each harness has
# its own, below: a whole backup or preset file is some kilobytes, a reply line is not).
#
# 1. fuzzing for the given seconds with a build that has only the fuzzer's
#    instrumentation (build-fuzz/fuzz_<harness>): ASan and UBSan would make it three
#    to four times slower. Crashes, time-outs and broken invariants show here;
# 2. replaying every input of the grown corpus and the seeds once, built with ASan and
#    UBSan (build-fuzz/sanitized/fuzz_<harness>), which adds memory errors, leaks and
#    undefined behaviour on every input phase 1 kept. This takes about a second.
#
# A failure in either phase fails the run; the input that caused it is kept as
# build-fuzz/artifacts/<harness>-crash-… (replay it with
# build-fuzz/sanitized/fuzz_<harness> <file>). The working corpus grows in
# build-fuzz/corpus/<harness>; the seeds in fuzz/corpus/<harness> are only read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"

cxx="${FUZZ_CXX:-clang++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found; the harnesses need clang with libFuzzer" >&2
  exit 1
fi
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${FUZZ_JOBS:-2}"

mapfile -t harnesses < <(find "$build" -maxdepth 1 -type f -perm -u+x -name 'fuzz_*' -printf '%f\n' | sort)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz.sh: no harness was built" >&2
  exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
status=0

# The longest input of a harness: long enough for its seeds, short enough to stay fast.
max_len_of() {
  case "$1" in
    backup_file | preset_file | setup_text) echo 8192 ;;
    image_check) echo 2048 ;; # past the 1 KiB the image check reads
    update_file) echo 1024 ;;
    *) echo 256 ;;
  esac
}

# run_phase <binary> <log> <summary lines (regex)> <libFuzzer options>...: runs one
# phase of the current harness over its corpus; a failure sets status and shows the log.
run_phase() {
  local binary="$1" log="$2" summary="$3"
  shift 3
  # Bounded memory: a run over 2 GiB, or a single allocation over 256 MiB, is a failure.
  if "$binary" "$corpus" "${seeds[@]}" -max_len="${FUZZ_MAX_LEN:-$(max_len_of "$name")}" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$@" >"$log" 2>&1; then
    grep -E "$summary" "$log" || true
  else
    status=1
    echo "fuzz.sh: $binary failed; the last lines of $log:" >&2
    tail -n 40 "$log" >&2
  fi
}

for h in "${harnesses[@]}"; do
  name="${h#fuzz_}"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "== $h: ${seconds} s"
  run_phase "$build/$h" "$build/$h.log" \
    '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' -max_total_time="$seconds"
  # -runs=0: run each input of the corpus folders once, then stop.
  echo "== $h: the corpus replayed with ASan and UBSan"
  run_phase "$build/sanitized/$h" "$build/$h.sanitized.log" '^(Done|INFO: .* files found in)' -runs=0
done
exit $status
