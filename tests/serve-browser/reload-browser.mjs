// The page of tarn-host serve while the served module file is rebuilt: Debian's chromium,
// headless, driven by Playwright.
//
//   node reload-browser.mjs --tarn-host build/tarn-host
//                           --module build/tests/host/modules/fake_script.so
//                           --next build/tests/host/modules/fake_script_v2.so
//                           --resources tests/host/data [--tell version|controls]
//
// It serves a copy of MODULE, sets an input and asks the script for its "version" (the fake
// script replies "1"; NEXT, the same script built to reply "2"). Then it renames NEXT over the
// served file and waits for the page's notice of the reload: the script answers "2" and the
// device still shows the input; it cuts the file short: the page shows the load error, the
// script is gone; it writes MODULE back in place: the page recovers. It prints the time from
// each replacement to the page showing it. Exit status 0 when every check held, 1 when one
// failed, 2 when the test could not run.
//
// With --tell controls (any two modules with panels of their own, as kovalin.dll and
// alarm_panel.dll), the modules are told apart by the controls the page shows instead.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServe } from './serve-process.mjs';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const failures = [];
function check(condition, what) {
  if (!condition) {
    failures.push(what);
    console.log('FAILED: ' + what);
  } else {
    console.log('ok: ' + what);
  }
}

function options(argv) {
  const given = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!['tarn-host', 'module', 'next', 'resources', 'tell'].includes(name) ||
        i + 1 >= argv.length || (name === 'tell' && !['version', 'controls'].includes(argv[i + 1]))) {
      console.error('reload-browser: unknown or incomplete argument ' + argv[i]);
      process.exit(2);
    }
    given[name] = argv[i + 1];
  }
  if (!given['tarn-host'] || !given.module || !given.next || !given.resources) {
    console.error('usage: node reload-browser.mjs --tarn-host PATH --module PATH --next PATH ' +
                  '--resources DIR');
    process.exit(2);
  }
  given.tell = given.tell || 'version';
  return given;
}

// Which module the page shows: the script's "version", or the ids of the controls on the page.
async function shown(page, tell) {
  if (tell === 'version') return version(page);
  return page.$$eval('.control', (all) => all.map((c) => c.id).sort().join(' '));
}

// The script's reply to "version", as the page shows it.
async function version(page) {
  await page.evaluate(() => { document.getElementById('reply').textContent = ''; });
  await page.fill('#message-text', 'version');
  await page.click('#message-form button');
  await page.waitForFunction(() => document.getElementById('reply').textContent !== '',
                             null, { timeout: 5000 }).catch(() => {});
  return page.textContent('#reply');
}

// Milliseconds from change() until the page's module notice is in state.
async function timeToNotice(page, change, state) {
  const started = Date.now();
  change();
  await page.waitForFunction((wanted) => {
    const notice = document.getElementById('module-notice');
    return !notice.hidden && notice.dataset.state === wanted;
  }, state, { timeout: 15000 });
  return Date.now() - started;
}

async function run(given) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'reload-browser-'));
  const served = path.join(work, path.basename(given.module));
  const first = fs.readFileSync(given.module);
  fs.writeFileSync(served, first);
  const serve = await startServe(given['tarn-host'], served, ['--resources', given.resources]);
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 1000 },
  });
  const figures = {};
  try {
    const page = context.pages()[0] || await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(serve.url);
    await page.waitForFunction(() => document.getElementById('connection').dataset.state === 'live');
    check(await page.isHidden('#module-notice'), 'no module notice before a reload');
    const firstShown = await shown(page, given.tell);
    if (given.tell === 'version') {
      check(firstShown === '1', 'the served module answers "version" with 1');
    } else {
      check(firstShown !== '', 'the served module shows its controls');
    }
    await page.fill('#input-index', '3');
    await page.fill('#input-state', '1');
    await page.click('#input-form button[type=submit]');
    await page.waitForFunction(() => document.getElementById('index-3').dataset.state === '1',
                               null, { timeout: 5000 }).catch(() => {});

    // Another module renamed over the served file.
    fs.writeFileSync(served + '.new', fs.readFileSync(given.next));
    figures.replacedMs = await timeToNotice(page, () => fs.renameSync(served + '.new', served),
                                            'reloaded');
    check(/^Module reloaded at /.test(await page.textContent('#module-notice')),
          'the page says the module was reloaded');
    await page.waitForFunction(() => document.getElementById('connection').dataset.state === 'live');
    if (given.tell === 'version') {
      check((await version(page)) === '2', 'the new module answers "version" with 2');
    } else {
      await page.waitForFunction((before) => [...document.querySelectorAll('.control')]
        .map((c) => c.id).sort().join(' ') !== before, firstShown, { timeout: 5000 })
        .catch(() => {});
      check((await shown(page, 'controls')) !== firstShown, 'the page shows the new module\'s controls');
    }
    check((await page.getAttribute('#index-3', 'data-state')) === '1',
          'the device still shows index 3 in state 1');
    await page.fill('#filter', 'reload:');
    await page.waitForTimeout(300); // the filter waits for typing to pause
    check(await page.evaluate(() => [...document.querySelectorAll('#log .l')]
      .some((l) => l.textContent.startsWith('-- reload: the scripts are deleted'))),
          'the traffic shows the reload');
    await page.fill('#filter', '');

    // Cut short in place: the error shown, no script.
    figures.brokenMs = await timeToNotice(page, () => {
      fs.truncateSync(served, Math.floor(first.length / 3));
    }, 'failed');
    const error = await page.textContent('#module-notice');
    check(error.includes("cannot load module '" + served + "'"),
          'the page shows the load error: ' + error);
    await page.waitForFunction(() => document.getElementById('script-state').textContent ===
                               'script deleted', null, { timeout: 5000 }).catch(() => {});
    check((await page.textContent('#script-state')) === 'script deleted',
          'the page shows no script while the module does not load');

    // The first module written back in place: recovered.
    figures.recoveredMs = await timeToNotice(page, () => fs.writeFileSync(served, first),
                                             'reloaded');
    await page.waitForFunction(() => document.getElementById('connection').dataset.state === 'live');
    if (given.tell === 'controls') {
      await page.waitForFunction((before) => [...document.querySelectorAll('.control')]
        .map((c) => c.id).sort().join(' ') === before, firstShown, { timeout: 5000 })
        .catch(() => {});
    }
    check((await shown(page, given.tell)) === firstShown,
          'the module written back is shown again (' + given.tell + ')');
    check(pageErrors.length === 0, 'no error on the page: ' + pageErrors.join('; '));
  } finally {
    await context.close();
    serve.child.kill('SIGTERM');
    const code = await new Promise((resolve) => serve.child.on('exit', resolve));
    check(code === 0, 'serve ended with exit status 0 (' + code + ')');
    fs.rmSync(work, { recursive: true, force: true });
  }
  return figures;
}

const given = options(process.argv.slice(2));
let figures;
try {
  figures = await run(given);
} catch (error) {
  console.error('reload-browser: ' + (error.stack || error));
  process.exit(2);
}
console.log('\nfrom the file replaced to the page showing it: another module ' +
            figures.replacedMs + ' ms, a broken file ' + figures.brokenMs + ' ms, the good ' +
            'module back ' + figures.recoveredMs + ' ms');
if (failures.length) {
  console.log('\n' + failures.length + ' check(s) failed');
  process.exit(1);
}
console.log('\nall checks held');
