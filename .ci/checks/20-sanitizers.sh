#!/usr/bin/env bash
# Hardening: AddressSanitizer and UndefinedBehaviorSanitizer over the whole test suite (scripts/hardening asan; the README, "Hardening runs").
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening asan
