#!/usr/bin/env bash
# Hardening: every libFuzzer target for a bounded time (scripts/hardening fuzz; docs/hardening.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening fuzz
