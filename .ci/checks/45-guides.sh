#!/usr/bin/env bash
# The guides work as written: every sh/bash block of docs/windows.md and
# docs/writing-a-script.md runs, in order, from the top of this clean clone
# (scripts/run-guide-blocks), reusing what the earlier stages built (build/, build-win-*/, the
# Wine prefixes in build/wine-cache); x86 commands are skipped, saying so, where this machine
# cannot run 32-bit programs. The guides' bat blocks are not run here; a comment after a
# command in one (which cmd.exe would take for arguments) fails the check first. The Debian
# package that writing-a-script.md installs is removed again by the guide itself (or by the
# runner when the guide stopped before).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/run-guide-blocks docs/windows.md docs/writing-a-script.md
