#!/usr/bin/env bash
# The builds users make: the whole tree, tests and benchmarks included, as a Release build with
# GCC and as a Debug build with clang, warnings as errors (the README's build is RelWithDebInfo
# with GCC, and the hardening builds use their own flags). Build only: the tests of every kind
# of build run elsewhere, and a compiler's warnings and errors are what differ between them.
# The Windows libraries are left out (TARN_SDK_WINDOWS=OFF): they are built by clang with the
# same flags whatever the build type, in the README's build. ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-build-types.XXXXXX")
trap 'rm -rf "$work"' EXIT

for build in "Release gcc g++" "Debug clang clang++"; do
  read -r type cc cxx <<<"$build"
  dir="$work/$type-$cc"
  start=$(date +%s)
  echo "=== the whole tree, $type, $cc, warnings as errors"
  if ! { CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" \
           -DTARN_WARNINGS_AS_ERRORS=ON -DTARN_SDK_WINDOWS=OFF "${launcher[@]}" &&
         cmake --build "$dir" -j2; } >"$dir.log" 2>&1; then
    grep -E -m 20 'error|warning' "$dir.log" || tail -40 "$dir.log"
    echo "60-build-types: the $type build with $cc failed (above)"
    exit 1
  fi
  echo "$type with $cc: built in $(( $(date +%s) - start )) s"
done
