#!/usr/bin/env bash
# The contract validator on the shipped module: every check in a child process of its own, a
# line per check and its reason, the closing 'N passed, M failed, K skipped' line, and a JSON report beside
# the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The build folder that CI has just built (the README's); another one can be named for a local run.
build=${TARN_BUILD_DIR:-build}

"$build/tarn-host" check --module "$build/kovalin.so" --json "$build/check-report.json"
