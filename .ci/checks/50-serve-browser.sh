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
