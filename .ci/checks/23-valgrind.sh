#!/usr/bin/env bash
# Hardening: the whole test suite under valgrind memcheck (scripts/hardening valgrind; the README, "Hardening runs").
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening valgrind
