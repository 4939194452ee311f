#!/usr/bin/env bash
# Hardening: every libFuzzer target for a bounded time (scripts/hardening fuzz; docs/hardening.md),
# those of tarn-host's own inputs among them (tarn-host is built: the base packages too).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps base hardening
TARN_CLEAN=1 scripts/hardening fuzz
