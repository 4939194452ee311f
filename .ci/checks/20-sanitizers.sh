#!/usr/bin/env bash
# Hardening: AddressSanitizer and UndefinedBehaviorSanitizer on everything built, with every CTest
# test except the benchmark check (scripts/hardening asan; docs/hardening.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening asan
