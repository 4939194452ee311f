#!/usr/bin/env bash
# tarn-host serve in a real browser: Debian's chromium, headless, driven by Playwright
# (playwright-core from npm, as pinned by tests/serve-browser/package-lock.json; it uses the
# system's chromium and downloads no browser). The test loads the page, presses, sets an input,
# sends messages, plays a storm of 10,000 reports, deletes the script, makes a second instance
# beside the first, presses in it, starts a timer and advances the host's clock, switches a fault
# on and off, and ends the server; then serves a script unlike kovalin and checks that the page's
# examples and labels are that script's; it
# records a session made in the page with a test module (tests/host's fake_script), downloads the
# recording, replays it under run against the same module (every expectation holds) and against
# one that answers otherwise (it fails at the input's line), and uses the page's Replay; it
# prints the click-to-paint time and the storm figures, and leaves them with a screenshot in
# build/serve-browser/. TARN_BUILD_DIR names another build folder.
#
# Then the same page and the reload against kovalin.dll served under Wine (tarn-host serve hands
# it to tarn-host-serve.exe): x64, and x86 where this machine runs 32-bit programs (a line saying
# it was skipped otherwise); the recording and any-script parts need the test modules, which
# have no DLLs, and are said to be skipped. The click-to-paint median of the x64 DLL must be at
# most twice the .so's, measured in this run (build/serve-browser/win-ARCH/).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TARN_BUILD_DIR:-build}

scripts/install-deps browser
(cd tests/serve-browser && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$build/serve-browser"
modules="$build/tests/host/modules"
recording=()
if [ -f "$modules/fake_script.so" ] && [ -f "$modules/fake_script_otherwise.so" ]; then
  recording=(--record-module "$modules/fake_script.so"
             --other-module "$modules/fake_script_otherwise.so" --record-resources tests/host/data)
else
  echo "serve-browser: SKIPPED the recording part: the test modules are not built in $modules"
fi
node tests/serve-browser/serve-browser.mjs --tarn-host "$build/tarn-host" \
  --module "$build/kovalin.so" --out "$build/serve-browser" "${recording[@]}" \
  --any-module "$build/tests/host/modules/commands_script.so" --any-resources tests/host/data
# The page while the served module file is rebuilt: another module, a broken file, the first back.
node tests/serve-browser/reload-browser.mjs --tarn-host "$build/tarn-host" \
  --module "$build/tests/host/modules/fake_script.so" \
  --next "$build/tests/host/modules/fake_script_v2.so" --resources tests/host/data

# kovalin.dll under Wine, from the Windows builds (scripts/build-windows).
win_root=${TARN_WIN_BUILD_ROOT:-.}
for arch in x64 x86; do
  dir="$win_root/build-win-$arch"
  if [ ! -f "$dir/kovalin.dll" ] || [ ! -f "$dir/tarn-host-serve.exe" ]; then
    echo "serve-browser: SKIPPED the $arch DLL: no $dir/kovalin.dll or tarn-host-serve.exe" \
      "(scripts/build-windows $arch)"
    if [ "${TARN_TESTS_REQUIRE_WINDOWS:-}" = 1 ]; then exit 1; fi
    continue
  fi
  if [ "$arch" = x86 ] && ! scripts/can-run-32bit; then
    echo "serve-browser: SKIPPED the x86 DLL: this machine cannot run 32-bit programs"
    continue
  fi
  echo "serve-browser: SKIPPED for the $arch DLL the recording and any-script parts: the test" \
    "modules they serve are built for Linux only"
  mkdir -p "$build/serve-browser/win-$arch"
  node tests/serve-browser/serve-browser.mjs --tarn-host "$build/tarn-host" \
    --module "$dir/kovalin.dll" --out "$build/serve-browser/win-$arch"
  node tests/serve-browser/reload-browser.mjs --tarn-host "$build/tarn-host" \
    --module "$dir/kovalin.dll" --next "$dir/alarm_panel.dll" --resources "$dir" --tell controls
done
if [ -f "$build/serve-browser/win-x64/serve-browser.json" ]; then
  node -e '
    const fs = require("fs");
    const median = (file) => JSON.parse(fs.readFileSync(file)).clickToPaint.medianMs;
    const so = median(process.argv[1]), dll = median(process.argv[2]);
    console.log(`click to painted sheet, median: kovalin.so ${so} ms, x64 DLL under Wine ` +
                `${dll} ms (${(dll / so).toFixed(2)}x)`);
    if (dll > 2 * so) { console.log("FAILED: the DLL takes more than twice as long as the .so"); process.exit(1); }
  ' "$build/serve-browser/serve-browser.json" "$build/serve-browser/win-x64/serve-browser.json"
fi
