#!/usr/bin/env bash
# A new script project as a script developer starts one, from the installed SDK:
#  - install the SDK from build/ (with its Windows libraries and tarn-host.exe) into a
#    temporary prefix; the man page and the bash completion are installed with it, the page
#    renders with man -l and the completion loads in bash;
#  - tarn-host new writes the project; its GitHub Actions workflow parses as YAML;
#  - every build of the project has warnings as errors (CMAKE_COMPILE_WARNING_AS_ERROR);
#  - the project builds as .so with no edit and its ctest passes: tarn-host check, a test per
#    check, and its scenario; with TARN_HOST_EXECUTABLE naming no file its ctest fails, saying so;
#  - built with TARN_SCRIPT_COVERAGE=ON, its ctest (in parallel) ends with the coverage report:
#    an HTML report and the line coverage of the project's own source, the SDK's left out; the
#    import check is the one test skipped, saying why; a run of the scenario alone reports less
#    than the whole run (the counters are reset before each run);
#  - tarn-host run --strict without --scenario passes on it, naming the installed scenario;
#  - it builds as the x86 and the x64 DLL with the SDK's toolchains, and ctest runs the x64
#    DLL's tests through tarn-host under Wine (the x86 one's too where this machine runs 32-bit
#    programs; otherwise each says it is skipped).
# TARN_BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TARN_BUILD_DIR:-build}
scripts/install-deps base windows
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-new.XXXXXX")
# Wine's servers of the prefixes this check made are ended (and waited for) before the folder
# goes, so that nothing is left running and nothing writes into the folder as it is removed.
cleanup() {
  local prefix
  for prefix in "$work"/cache/tarn-host/wine-*/; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "41-new-project: $*" >&2
  exit 1
}
prefix="$work/prefix"
# The Wine prefixes of tarn-host's runs, made here once for this check.
export XDG_CACHE_HOME="$work/cache"

echo "--- install the SDK into $prefix"
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; fail "build"; }
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
page="$prefix/share/man/man1/tarn-host.1"
completion="$prefix/share/bash-completion/completions/tarn-host"
[ -f "$page" ] || fail "no man page installed"
[ -f "$completion" ] || fail "no bash completion installed"
rendered=$(MANPAGER=cat MANWIDTH=100 man -l "$page") || fail "man -l $page failed"
grep -q 'tarn-host check' <<<"$rendered" || fail "man -l $page shows no 'tarn-host check'"
echo "man -l: $(wc -l <<<"$rendered") lines"
offered=$(bash --norc -c "source '$completion'; COMP_WORDS=(tarn-host ch); COMP_CWORD=1; _tarn_host; echo \"\${COMPREPLY[*]}\"")
[ "$offered" = check ] || fail "the installed completion offers '$offered' for 'ch'"
"$prefix/bin/tarn-host" --version

echo "--- tarn-host new ci_panel"
project="$work/ci_panel"
"$prefix/bin/tarn-host" new ci_panel "$project"
python3 -c 'import sys, yaml
workflow = yaml.safe_load(open(sys.argv[1]))
jobs = workflow["jobs"]
print("build.yml parses: jobs", ", ".join(jobs), "- matrix", jobs["build"]["strategy"]["matrix"]["target"])
' "$project/.github/workflows/build.yml"

echo "--- the project as .so: build, ctest"
cmake -S "$project" -B "$work/linux" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$work/linux.log" 2>&1 ||
  { tail -30 "$work/linux.log"; fail "configuring the new project failed"; }
cmake --build "$work/linux" -j2
ctest --test-dir "$work/linux" --output-on-failure -j2 >"$work/linux-ctest.log" 2>&1 ||
  { cat "$work/linux-ctest.log"; fail "ctest of the new project (.so) failed"; }
grep -E '^[0-9]+% tests passed' "$work/linux-ctest.log"
if grep -q 'Not Run\|Skipped' "$work/linux-ctest.log"; then
  cat "$work/linux-ctest.log"
  fail "a test of the .so was skipped"
fi
# A newcomer's first run of the project: no --scenario, --strict. The scenario for any script
# presses the project's own controls (no warning of a control its panel lacks), and the run names
# it where the SDK installed it.
"$prefix/bin/tarn-host" run --strict --module "$work/linux/ci_panel.so" >"$work/any-script.log" 2>&1 ||
  { cat "$work/any-script.log"; fail "run --strict without --scenario fails on the new project"; }
grep -qF "($(realpath "$prefix")/share/tarn-host/any_script.scenario)" "$work/any-script.log" ||
  { head -3 "$work/any-script.log"; fail "the run does not name the installed any_script.scenario"; }
if grep -q 'examples/' "$work/any-script.log" <("$prefix/bin/tarn-host" run --help); then
  fail "the installed tarn-host names a path of the sources"
fi
echo "run --strict without --scenario: $(tail -1 "$work/any-script.log")"
# With no tarn-host where the tests look for it, ctest fails and says why.
cmake -S "$project" -B "$work/no-host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DTARN_HOST_EXECUTABLE="$work/absent/tarn-host" \
  >"$work/no-host.log" 2>&1 || { tail -30 "$work/no-host.log"; fail "configuring without tarn-host failed"; }
cmake --build "$work/no-host" -j2 >>"$work/no-host.log" 2>&1 || fail "building without tarn-host failed"
if ctest --test-dir "$work/no-host" --output-on-failure >"$work/no-host-ctest.log" 2>&1; then
  cat "$work/no-host-ctest.log"
  fail "ctest passed with no tarn-host"
fi
grep -q "tarn-host tests: no tarn-host at $work/absent/tarn-host" "$work/no-host-ctest.log" ||
  { cat "$work/no-host-ctest.log"; fail "ctest without tarn-host does not say why it failed"; }
echo "without tarn-host: $(grep -c '\*\*\*Failed' "$work/no-host-ctest.log") tests fail, naming the missing file"

echo "--- the project with TARN_SCRIPT_COVERAGE=ON: ctest, then its coverage report"
coverage="$work/coverage"
cmake -S "$project" -B "$coverage" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTARN_SCRIPT_COVERAGE=ON >"$coverage.log" 2>&1 ||
  { tail -30 "$coverage.log"; fail "configuring the project with coverage failed"; }
grep -q "tarn_add_script_module(ci_panel): a build with --coverage: the DLL's rule on imports steps aside" \
  "$coverage.log" || { cat "$coverage.log"; fail "the coverage build does not say which rule steps aside"; }
cmake --build "$coverage" -j2 >>"$coverage.log" 2>&1 || { tail -30 "$coverage.log"; fail "the coverage build failed"; }
ctest --test-dir "$coverage" --output-on-failure -j2 -V >"$coverage-ctest.log" 2>&1 ||
  { cat "$coverage-ctest.log"; fail "ctest of the coverage build failed"; }
# The report ran last, after every test of the module, whatever the parallel order.
last=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*/\1/p' "$coverage-ctest.log" | tail -1)
[ "$last" = ci_panel.coverage ] || { cat "$coverage-ctest.log"; fail "the last test was $last, not the report"; }
skipped=$(grep -E '^[[:space:]]*[0-9]+ - .*\(Skipped\)' "$coverage-ctest.log" | sed 's/.* - //')
[ "$skipped" = "ci_panel.check.imports.platform-only (Skipped)" ] ||
  { cat "$coverage-ctest.log"; fail "skipped in the coverage build: ${skipped:-none}, not the import check alone"; }
grep -q "skipped: ci_panel is built with --coverage, whose runtime it imports" "$coverage-ctest.log" ||
  fail "the import check's skip gives no reason"
report="$coverage/coverage"
[ -s "$report/index.html" ] || fail "no HTML report at $report/index.html"
grep -q '>ci_panel.cpp<' "$report/index.html" || fail "the HTML report does not list ci_panel.cpp"
! grep -q 'tarn_string.h' "$report/index.html" || fail "the HTML report lists the SDK's tarn_string.h"
# line_coverage SUMMARY: "PERCENT FILE..." of gcovr's JSON summary; fails on a file outside src/.
line_coverage() {
  python3 -c 'import json, sys
summary = json.load(open(sys.argv[1]))
files = [f["filename"] for f in summary["files"]]
outside = [f for f in files if not f.startswith("src/")]
if outside or not files:
    sys.exit("files outside the project'"'"'s src/ in the report: %s" % (outside or "none at all"))
print(summary["line_percent"], *files)' "$1"
}
summary=$(line_coverage "$report/summary.json") || fail "$report/summary.json"
read -r whole files <<<"$summary"
grep "own sources by its tests" "$coverage-ctest.log" | sed 's/^[0-9]*: //'
echo "HTML report: $(ls "$report"/index*.html | wc -l) pages; files counted: $files"
ctest --test-dir "$coverage" -R 'scenario' >"$coverage-scenario.log" 2>&1 ||
  { cat "$coverage-scenario.log"; fail "ctest -R scenario of the coverage build failed"; }
summary=$(line_coverage "$report/summary.json") || fail "$report/summary.json"
read -r scenario_only _ <<<"$summary"
python3 -c 'import sys; sys.exit(not 0 < float(sys.argv[1]) < float(sys.argv[2]))' "$scenario_only" "$whole" ||
  fail "the scenario alone covers $scenario_only% of the lines, the whole run $whole%"
echo "lines covered by the scenario alone: $scenario_only%, by every test: $whole%"

for arch in x64 x86; do
  echo "--- the project as the $arch DLL: build, ctest under Wine"
  dir="$work/win-$arch"
  cmake -S "$project" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/tarn_script_helper/windows-$arch.cmake" \
    >"$dir.log" 2>&1 || { tail -30 "$dir.log"; fail "configuring the $arch DLL failed"; }
  cmake --build "$dir" -j2
  scripts/check-windows-dll "$arch" "$dir/ci_panel.dll" --version 0.1.0.0 \
    --string ProductName=ci_panel --string FileVersion=0.1.0.0 ||
    fail "the $arch ci_panel.dll fails its checks"
  if [ "$arch" = x86 ] && ! scripts/can-run-32bit 2>/dev/null; then
    echo "ctest of the x86 DLL: skipped: this machine cannot run 32-bit programs"
    continue
  fi
  ctest --test-dir "$dir" --output-on-failure -j2 >"$dir-ctest.log" 2>&1 ||
    { cat "$dir-ctest.log"; fail "ctest of the $arch DLL failed"; }
  grep -E '^[0-9]+% tests passed' "$dir-ctest.log"
  if grep -q 'Not Run\|Skipped' "$dir-ctest.log"; then
    cat "$dir-ctest.log"
    fail "a test of the $arch DLL was skipped"
  fi
done
echo "41-new-project: passed"
