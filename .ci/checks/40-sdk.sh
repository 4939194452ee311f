#!/usr/bin/env bash
# The script SDK, used as a script developer would: install it from build/ into a temporary
# prefix, build examples/alarm_panel out of the tree from that prefix alone, then run the module
# under tarn-host with its scenario and through tarn-host check.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The build folder that CI has just built (the README's); another one can be named for a local run.
build=${TARN_BUILD_DIR:-build}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
example="$work/alarm_panel"

echo "--- install the SDK into $prefix"
cmake --install "$build" --prefix "$prefix"

# The install holds the public headers, flat under include/tarn/, and no internal header.
for header in tarn_script_helper.h tarn_client_callback.h tarn_string.h tarn_stringlist.h; do
  [ -f "$prefix/include/tarn/$header" ] || { echo "40-sdk: $header not installed" >&2; exit 1; }
done
if [ -e "$prefix/include/tarn/tarn_platform.h" ] || grep -rq 'tarn_platform' "$prefix/include"; then
  echo "40-sdk: the platform layer leaks into the installed headers" >&2
  exit 1
fi
if find "$prefix/include" -name 'tarn_text_rules.h' | grep -q . || grep -rq 'tarn_text_rules' "$prefix/include"; then
  echo "40-sdk: the component's internal text rules leak into the installed headers" >&2
  exit 1
fi
[ -f "$prefix/lib/libtarn_script_helper.a" ] || { echo "40-sdk: library not installed" >&2; exit 1; }

# Every installed header compiles on its own, as <tarn/NAME>, with only the prefix to search.
for header in "$prefix"/include/tarn/*.h; do
  printf '#include <tarn/%s>\n' "$(basename "$header")" |
    c++ -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -Werror -fsyntax-only \
        -nostdinc++ -I"$prefix/include" -x c++ -
done

echo "--- build examples/alarm_panel from the installed SDK"
cmake -S examples/alarm_panel -B "$example" \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build "$example" -j2

# The package came from the prefix, and the example saw nothing of the source tree.
found=$(sed -n 's/^tarn_script_helper_DIR:PATH=//p' "$example/CMakeCache.txt")
if [ "$found" != "$prefix/lib/cmake/tarn_script_helper" ]; then
  echo "40-sdk: package found at '$found', not in the temporary prefix" >&2
  exit 1
fi
if grep -Eq "$(pwd)/(boundary|strings|commands|platform)" "$example/compile_commands.json"; then
  echo "40-sdk: the example was compiled against the source tree" >&2
  exit 1
fi

module="$example/alarm_panel.so"
exports=$(nm -D --defined-only "$module" | awk '{print $NF}')
if [ "$exports" != "load_tarn_client_script" ]; then
  echo "40-sdk: alarm_panel.so exports '$exports', expected only load_tarn_client_script" >&2
  exit 1
fi

echo "--- run alarm_panel.so under tarn-host with its scenario"
"$build/tarn-host" run --module "$module" --scenario examples/alarm_panel/alarm_panel.scenario

echo "--- tarn-host check on alarm_panel.so"
"$build/tarn-host" check --module "$module"
echo "40-sdk: passed"
