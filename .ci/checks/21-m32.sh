#!/usr/bin/env bash
# Hardening: the 32-bit x86 Linux build, whole test suite under qemu-i386 (scripts/hardening m32; the README, "Hardening runs").
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps hardening
TARN_CLEAN=1 scripts/hardening m32
