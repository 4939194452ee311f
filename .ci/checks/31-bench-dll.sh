#!/usr/bin/env bash
# The DLL benchmark kept working: builds kovalin.dll with the benchmark's probe and floor DLLs and
# the benchmark host (mingw-w64) for x64 and x86, and runs the host's check that each floor sends
# what kovalin.dll sends, under Wine (no timing: scripts/run-benchmarks-dll measures). Only a
# machine that cannot run 32-bit programs skips x86, saying so.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps windows
scripts/run-benchmarks-dll --check
