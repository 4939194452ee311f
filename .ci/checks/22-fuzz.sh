#!/usr/bin/env bash
# Hardening: every libFuzzer target for a bounded time (scripts/hardening fuzz; the README, "Hardening runs").
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening fuzz
