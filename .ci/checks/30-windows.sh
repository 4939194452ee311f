#!/usr/bin/env bash
# The Windows side: builds kovalin.dll and tarn-host.exe for x86 and x64, checks the DLLs with
# llvm-readobj and the programs' imports, runs the C ABI host under Wine against both DLLs
# (scripts/check-windows), then the CTest tests labelled "windows" in build/: kovalin.dll x64
# and x86 played through build/tarn-host under Wine (the golden transcripts, the same transcript
# bytes as kovalin.so, the SVG, the wrong-machine and load errors). Here a missing Windows build
# or Wine fails those tests (TARN_TESTS_REQUIRE_WINDOWS=1); only a machine that cannot run
# 32-bit programs skips the x86 ones, each saying so.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps windows
scripts/check-windows
echo "=== tarn-host on kovalin.dll under Wine (ctest -L windows)"
# .ci/run has run them already, with TARN_TESTS_REQUIRE_WINDOWS=1, in the README's test command.
if [ "${TARN_WINDOWS_TESTS_DONE:-}" = 1 ]; then
  echo "ran in the README's test command (TARN_TESTS_REQUIRE_WINDOWS=1): not run again"
  exit 0
fi
exclude=()
if ! scripts/can-run-32bit 2>/dev/null; then
  echo "x86: kovalin.dll and tarn-host.exe for x86 under wine:"
  echo "skipped: this machine cannot run 32-bit programs"
  exclude=(-E '\.x86\.')
fi
TARN_TESTS_REQUIRE_WINDOWS=1 ctest --test-dir build -L windows "${exclude[@]}" --output-on-failure -j2
