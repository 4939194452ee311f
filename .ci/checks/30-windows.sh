#!/usr/bin/env bash
# The Windows DLLs: builds kovalin.dll for x86 and x64, checks both with llvm-readobj and runs
# the C ABI host under wine64 against the x64 one (scripts/check-windows).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps windows
scripts/check-windows
