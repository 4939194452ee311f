#!/usr/bin/env bash
# Hardening: the CTest tests other than tarn-host's own (tests/host, tests/check) and the benchmark
# check; of them the module tests, the C ABI host and the raw record tests run under valgrind
# memcheck, the rest plainly (scripts/hardening valgrind; docs/hardening.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening valgrind
