#!/usr/bin/env bash
# Builds Quillmar with its tests and runs them on the offscreen platform, then runs
# them again built with AddressSanitizer and UBSan (build-asan/), then fuzzes every
# parser of outside input for a short budget each (build-fuzz/). Extra arguments go to the first
# ctest run only (e.g. -R tst_presets); QUILLMAR_TEST_QUICK=1 skips the sanitizer
# and fuzzing runs for a quick local check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
(
  export QT_QPA_PLATFORM=offscreen
  cd "$root/build"
  ctest --output-on-failure --parallel "$(nproc)" "$@"
)
"$root/scripts/package-test.sh" "$root/build"
if [ "${QUILLMAR_TEST_QUICK:-0}" = 1 ]; then
  exit 0
fi
echo "== the tests under AddressSanitizer and UBSan"
SANITIZE_JOBS="$(nproc)" "$root/scripts/sanitize.sh"
echo "== fuzzing the parsers of outside input"
# Eight harnesses at 45 s each: about 6.5 minutes with their build and replays.
FUZZ_JOBS="$(nproc)" "$root/scripts/fuzz.sh" "${QUILLMAR_FUZZ_SECONDS:-45}"
"$root/tests/usb/run.sh" "$root/build"
