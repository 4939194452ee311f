#!/usr/bin/env bash
# Hardening: the 32-bit x86 Linux build. Under qemu-i386 the CTest tests other than tarn-host's
# own (tests/host, tests/check) and the benchmark check; then a 32-bit tarn-host's "check" and
# built-in demo "run" on the 32-bit module (scripts/hardening m32; docs/hardening.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening m32
