// The browser test of tarn-host serve: Debian's chromium, headless, driven by Playwright.
//
//   node serve-browser.mjs --tarn-host build/tarn-host --module build/kovalin.so
//                          [--out DIR] [--screenshot FILE]
//                          [--record-module M --other-module O --record-resources DIR]
//                          [--only recording]
//                          [--any-module PATH --any-resources DIR]
//
// It starts "tarn-host serve" on a free port, opens the page and does what a person would: finds
// the 112 controls with their labels, each marked never pressed in the coverage, clicks Out_07
// and sees its sheet, its mark and the traffic follow,
// sets input 120, sends "myParam=abc" and "return=myParam", downloads the transcript and the
// SVG, opens a second page, filters and pauses the log, plays a scenario with a warning and a
// failed expectation, plays a storm of 10,000 reports, deletes and re-creates the script, and
// ends the server with Ctrl-C. Given --any-module (a script unlike kovalin), it then serves that
// too and checks that the page's examples are that script's own and that a long label is cut
// with an ellipsis and shown whole on hover. It measures the time from a click to the painted sheet and the
// page's behaviour under the storm, prints the figures and writes them to DIR/serve-browser.json
// (DIR: the current folder), with a screenshot. Exit status 0 when every check held, 1 when
// one failed, 2 when the test could not run.
//
// With --record-module (tests/host's fake_script), a second server records a session made in
// the page: a click, an input, a message and a comment; the recording is downloaded, and
// "tarn-host run --scenario" on it holds every expectation against the same module and fails at
// the input's pinned command against --other-module (fake_script_otherwise, which answers that
// input otherwise); the page's Replay says every expectation held. --only recording runs that
// part alone.
import { spawn } from 'node:child_process';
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
const STORM_REPORTS = 10000;
const CLICKS = 20;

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
  const given = { out: '.', screenshot: null, only: null };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!['tarn-host', 'module', 'out', 'screenshot', 'record-module', 'other-module',
          'record-resources', 'only', 'any-module', 'any-resources'].includes(name) ||
        i + 1 >= argv.length) {
      console.error('serve-browser: unknown or incomplete argument ' + argv[i]);
      process.exit(2);
    }
    given[name] = argv[i + 1];
  }
  if (!given['tarn-host'] || !given.module) {
    console.error('usage: node serve-browser.mjs --tarn-host PATH --module PATH [--out DIR] ' +
                  '[--screenshot FILE]');
    process.exit(2);
  }
  return given;
}


function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const round = (ms) => Math.round(ms * 10) / 10;

// The log's lines in sight, once the page has drawn what it has (two animation frames on).
async function logLines(page) {
  await page.evaluate(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(done))));
  return page.$$eval('#log .l', (lines) => lines.map((l) => l.textContent));
}

// Clicks a control and measures, in the page, the time from just before the click to the
// first animation frame after its data-sheet became `sheet` (by then the frame with the change
// has been painted); null when that did not happen within a second.
function clickToPaint(page, id, sheet) {
  return page.evaluate(({ id, sheet }) => new Promise((resolve) => {
    const element = document.getElementById(id);
    const start = performance.now();
    const timer = setTimeout(() => { observer.disconnect(); resolve(null); }, 1000);
    const observer = new MutationObserver(() => {
      if (element.dataset.sheet !== sheet) return;
      observer.disconnect();
      clearTimeout(timer);
      const changed = performance.now() - start;
      requestAnimationFrame(() => resolve({ changed, painted: performance.now() - start }));
    });
    observer.observe(element, { attributes: true, attributeFilter: ['data-sheet'] });
    element.click();
  }), { id, sheet });
}

async function controls(page) {
  return page.$$eval('.control', (all) => all.map((c) => ({
    id: c.id, text: c.dataset.text, label: c.textContent, sheet: c.dataset.sheet,
  })));
}

async function run(given) {
  const results = {};
  const serve = await startServe(given['tarn-host'], given.module);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 1000 },
    acceptDownloads: true,
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(message.text());
    });
    await page.goto(serve.url);
    await page.waitForFunction(() => document.querySelectorAll('.control').length === 112,
                               null, { timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('connection').dataset.state === 'live');

    // 112 controls, each with its label.
    const all = await controls(page);
    const expected = [];
    for (let i = 1; i <= 64; i++) expected.push(['Out_' + String(i).padStart(2, '0'), String(i).padStart(2, '0')]);
    for (let i = 101; i <= 148; i++) expected.push(['In_' + i, String(i)]);
    const byId = new Map(all.map((c) => [c.id, c]));
    check(all.length === 112 && expected.every(([id, label]) =>
      byId.get(id) && byId.get(id).text === label && byId.get(id).label === label),
          '112 controls, each with its id and label (data-text and text)');

    // The panel coverage: at first every control of the script is never pressed, and marked so.
    await page.waitForFunction(() => document.querySelectorAll(
      '.control[data-pressed="false"]').length === 112, null, { timeout: 5000 }).catch(() => {});
    check(await page.$$eval('.control', (all) => all.every((c) => c.dataset.pressed === 'false')),
          'every control is marked never pressed at first (data-pressed="false")');
    const markOf = (id) => page.$eval('#' + id, (c) => getComputedStyle(c, '::after').content);
    check((await markOf('Out_07')) !== 'none', 'a control never pressed shows a mark');
    check(/0 of 112 controls pressed: 0\.0%/.test(
      await page.textContent('#coverage-areas [data-area=controls] summary')),
          'the coverage box shows 0 of 112 controls pressed');

    // Out_07: the sheet within a second, and the traffic in order.
    const first = await clickToPaint(page, 'Out_07', 'alarm_alarm');
    check(first !== null && first.painted < 1000,
          'a click on Out_07 turns its data-sheet to alarm_alarm within a second' +
          (first ? ' (' + round(first.painted) + ' ms)' : ''));
    await page.waitForFunction(() => [...document.querySelectorAll('#log .l')]
      .some((l) => l.textContent.includes("TP 'statesheet=alarm_alarm' '1' 'Out_07'")),
    null, { timeout: 1000 }).catch(() => {});
    let lines = await logLines(page);
    const press = lines.lastIndexOf('>> press "Out_07" event "1"');
    const gs = lines.indexOf('   << GS 675 7 1 1', press);
    const tp = lines.indexOf("   << TP 'statesheet=alarm_alarm' '1' 'Out_07'", press);
    check(press >= 0 && gs > press && tp > gs,
          'the log shows "GS 675 7 1 1" before "TP \'statesheet=alarm_alarm\' \'1\' \'Out_07\'"');
    await page.waitForFunction(() => document.getElementById('Out_07').dataset.pressed === 'true',
                               null, { timeout: 2000 }).catch(() => {});
    check((await page.getAttribute('#Out_07', 'data-pressed')) === 'true' &&
          (await page.getAttribute('#Out_06', 'data-pressed')) === 'false' &&
          (await markOf('Out_07')) === 'none',
          'pressed, Out_07 loses its mark; Out_06, never pressed, keeps it');
    check(/1 of 112 controls pressed: 0\.8%/.test(
      await page.textContent('#coverage-areas [data-area=controls] summary')),
          'the coverage box shows 1 of 112 controls pressed');

    // Click to paint, over CLICKS clicks: ten outputs other than Out_07 on, then off again.
    const times = [];
    const outputs = [1, 2, 3, 4, 5, 6, 8, 9, 10, 11].slice(0, CLICKS / 2);
    for (const sheet of ['alarm_alarm', 'destgroup_deselected']) {
      for (const i of outputs) {
        const id = 'Out_' + String(i).padStart(2, '0');
        const time = await clickToPaint(page, id, sheet);
        check(time !== null, id + ' painted as ' + sheet);
        if (time) times.push(time.painted);
      }
    }
    results.clickToPaint = {
      clicks: times.length, medianMs: round(median(times)), maxMs: round(Math.max(...times)),
      minMs: round(Math.min(...times)),
    };

    // Input 120: the device reports it, the script paints In_120.
    check((await page.getAttribute('#In_120', 'data-sheet')) === 'destgroup_deselected',
          'In_120 starts deselected');
    await page.fill('#input-index', '120');
    await page.fill('#input-state', '1');
    await page.click('#input-form button[type=submit]');
    await page.waitForFunction(() => document.getElementById('In_120').dataset.sheet === 'alarm_alarm',
                               null, { timeout: 2000 }).catch(() => {});
    check((await page.getAttribute('#In_120', 'data-sheet')) === 'alarm_alarm',
          'setting input 120 to 1 turns In_120 to alarm_alarm');
    check((await page.getAttribute('#index-120', 'data-state')) === '1',
          'the device shows index 120 in state 1');

    // Script messages: the reply shown.
    await page.fill('#message-text', 'myParam=abc');
    await page.click('#message-form button');
    await page.waitForFunction(() => document.getElementById('reply').textContent === '(no reply)');
    await page.fill('#message-text', 'return=myParam');
    await page.click('#message-form button');
    await page.waitForFunction(() => document.getElementById('reply').textContent !== '(no reply)',
                               null, { timeout: 2000 }).catch(() => {});
    check((await page.textContent('#reply')) === 'myParam=abc',
          '"myParam=abc" then "return=myParam" shows the reply "myParam=abc"');
    await page.waitForFunction(() => [...document.querySelectorAll('#log .l')]
      .some((l) => l.textContent === '>> release "myParam=abc"'), null, { timeout: 2000 })
      .catch(() => {});
    lines = await logLines(page);
    check(lines.includes('<< reply "myParam=abc"') && lines.includes('>> release "myParam=abc"'),
          'the log shows the reply and its hand-back');
    await page.waitForFunction(() => /1 of 2 entries/.test(document.querySelector(
      '#coverage-areas [data-area=messages] summary').textContent), null, { timeout: 2000 })
      .catch(() => {});
    check(/never sent: notify=\*$/.test(
      await page.textContent('#coverage-areas [data-area=messages] .missed')),
          'the coverage box lists the entry of the script\'s lists never sent');

    if (given.screenshot) {
      await page.screenshot({ path: given.screenshot, fullPage: true });
    }
    await page.screenshot({ path: path.join(given.out, 'serve-browser.png'), fullPage: true });

    // Downloads: the transcript in --record's format, the panel as SVG.
    const [transcript] = await Promise.all([page.waitForEvent('download'),
                                            page.click('#download-transcript')]);
    const transcriptText = fs.readFileSync(await transcript.path(), 'utf8');
    check(transcriptText.startsWith('# tarn-host transcript: >> host to script') &&
          transcriptText.includes('>> create "<resources>"') &&
          transcriptText.includes('>> press "Out_07" event "1"\n   << GS 675 7 1 1\n'),
          'the transcript download is a transcript of the traffic');
    const [svg] = await Promise.all([page.waitForEvent('download'), page.click('#download-svg')]);
    const svgText = fs.readFileSync(await svg.path(), 'utf8');
    check(/id="Out_07"[^>]*data-text="07" data-sheet="alarm_alarm"/.test(svgText) &&
          (svgText.match(/class="control /g) || []).length === 112,
          'the SVG download shows the panel as it is');

    // A second page opens with the present state and follows the first one's actions.
    const late = await context.newPage();
    await late.goto(serve.url);
    await late.waitForFunction(() => document.querySelectorAll('.control').length === 112);
    check((await late.getAttribute('#Out_07', 'data-sheet')) === 'alarm_alarm' &&
          (await late.getAttribute('#In_120', 'data-sheet')) === 'alarm_alarm',
          'a page opened late shows the present state');
    await late.waitForFunction(() => document.getElementById('connection').dataset.state === 'live');
    await page.click('#Out_08');
    await late.waitForFunction(() => document.getElementById('Out_08').dataset.sheet === 'alarm_alarm',
                               null, { timeout: 2000 }).catch(() => {});
    check((await late.getAttribute('#Out_08', 'data-sheet')) === 'alarm_alarm',
          'a click on one page shows on the other');
    await late.close();

    // The filter shows only matching lines; the pause holds the log but not the panel.
    await page.fill('#filter', 'out_08');
    await page.waitForTimeout(300); // the filter waits for typing to pause
    lines = await logLines(page);
    check(lines.length > 0 && lines.every((l) => l.toLowerCase().includes('out_08')),
          'the filter shows only the lines that contain its text');
    await page.fill('#filter', '');
    await page.waitForTimeout(300);
    await page.click('#pause');
    const before = (await logLines(page)).length;
    await page.click('#Out_09');
    await page.waitForFunction(() => document.getElementById('Out_09').dataset.sheet === 'alarm_alarm');
    check((await logLines(page)).length === before &&
          /Resume \(\d+ new\)/.test(await page.textContent('#pause')),
          'paused, the log holds still while the panel follows');
    await page.click('#pause');
    lines = await logLines(page);
    check(lines.includes("   << TP 'statesheet=alarm_alarm' '1' 'Out_09'"),
          'resumed, the log shows what came meanwhile');

    // A scenario from the page: a report for index 0 makes kovalin set a control the panel does
    // not have (a host warning), and an expectation fails.
    await page.fill('#scenario-text', 'report 675 0 1\nexpect nothing\n');
    await page.click('#scenario-play');
    await page.waitForFunction(() => /played/.test(document.getElementById('scenario-result').textContent));
    await page.waitForFunction(() => document.getElementById('count-failed').textContent === '1',
                               null, { timeout: 2000 }).catch(() => {});
    check((await page.textContent('#count-warnings')) === '1' &&
          (await page.textContent('#count-failed')) === '1' &&
          (await page.$('#warnings-count.alert')) !== null &&
          (await page.$$('#log .l.warning')).length === 1 &&
          (await page.$$('#log .l.failed')).length === 1,
          'a host warning and a failed expectation are highlighted and counted');
    await page.check('#problems-only');
    lines = await logLines(page);
    check(lines.length === 2 && /warning: TP: panel '1' has no control 'Out_00'/.test(lines[0]),
          '"warnings and violations only" shows just those');
    await page.uncheck('#problems-only');

    results.storm = await storm(page);

    // Deleting the script: "GU 675" then "AS".
    await page.click('#delete');
    await page.waitForFunction(() => document.getElementById('script-state').textContent === 'script deleted');
    lines = await logLines(page);
    const deleted = lines.lastIndexOf('>> delete');
    check(deleted >= 0 && lines.indexOf('   << GU 675', deleted) > deleted &&
          lines.indexOf('   << AS', deleted) > lines.indexOf('   << GU 675', deleted),
          'deleting the script shows "GU 675" then "AS"');
    check(await page.isDisabled('#delete') && !(await page.isDisabled('#create')),
          'without a script, delete is off and re-create on');
    await page.click('#create');
    await page.waitForFunction(() => document.getElementById('script-state').textContent === 'script alive');
    await page.waitForFunction(() => document.getElementById('Out_07').dataset.sheet === 'alarm_alarm');
    check(true, 're-created, the script paints the device\'s state again');

    await hostModel(page);

    // Ctrl-C: the script is deleted, the page sees it, the server ends with 0. A request the
    // page makes as the server goes away (the recording it was told of) may find no server:
    // such a refused load is no script error; everything else the page says still counts.
    const exited = new Promise((resolve) => serve.child.on('exit', (code) => resolve(code)));
    const errorsBeforeStop = pageErrors.length;
    serve.child.kill('SIGINT');
    const code = await exited;
    await page.waitForFunction(() => document.getElementById('connection').dataset.state === 'ended',
                               null, { timeout: 20000 }).catch(() => {});
    lines = await logLines(page);
    check(code === 0, 'Ctrl-C ends tarn-host serve with exit status 0');
    // The lines name the instance since a second one was made.
    check(lines.slice(-5).join('\n').replaceAll('@main ', '') ===
          '>> delete\n   << GU 675\n   -- device 675: watch cancelled\n' +
          '   << AS\n   -- the script detached from the host',
          'the page shows the deletion at Ctrl-C and that the server ended');
    const scriptErrors = pageErrors.filter((error, i) => i < errorsBeforeStop ||
      !/^Failed to load resource: net::ERR_CONNECTION_REFUSED$/.test(error));
    check(scriptErrors.length === 0, 'no script error on the page' +
          (scriptErrors.length ? ': ' + scriptErrors.join('; ') : ''));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    if (serve.child.exitCode === null) serve.child.kill('SIGKILL');
  }
  return results;
}

// "tarn-host run" on a scenario: its exit status and its output (standard output and error).
function runScenario(tarnHost, module, resources, scenario) {
  const child = spawn(tarnHost, ['run', '--quiet', '--module', module, '--resources', resources,
                                 '--scenario', scenario], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (data) => { output += data; });
  child.stderr.on('data', (data) => { output += data; });
  return new Promise((resolve) => child.on('close', (code) => resolve({ code, output })));
}

// A session recorded in the page, downloaded and replayed under run (see the top).
async function recordingFlow(given) {
  const resources = given['record-resources'];
  const serve = await startServe(given['tarn-host'], given['record-module'],
                                 resources ? ['--resources', resources] : []);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-browser-rec-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 1000 }, acceptDownloads: true,
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(serve.url);
    await page.waitForSelector('#Out_01');
    // The creation is the recording's first step.
    await page.waitForFunction(() => document.querySelectorAll('#recording-steps li').length === 1);
    await page.click('#Out_01');
    await page.fill('#input-index', '3');
    await page.fill('#input-state', '1');
    await page.click('#input-form button');
    await page.fill('#message-text', 'tg');
    await page.click('#message-form button');
    await page.waitForFunction(() => document.getElementById('reply').textContent.startsWith('got:'));
    await page.fill('#comment-text', 'input 3 lights Out_03');
    await page.click('#comment-form button');
    await page.waitForFunction(() => document.querySelectorAll('#recording-steps li').length === 5);
    const listed = await page.$$eval('#recording-steps li code', (all) => all.map((c) => c.textContent));
    check(JSON.stringify(listed) === JSON.stringify(['(the script is created)', 'press Out_01',
      'input 3 1', 'message tg', '# input 3 lights Out_03']),
    'the recording panel lists the creation, the click, the input, the message and the comment: ' +
      JSON.stringify(listed));
    const pins = await page.$$eval('#recording-steps select.pin', (all) => all.map((s) => s.value));
    check(pins.length === 4 && pins.every((p) => p === 'all'), 'each step pins all by default');

    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('#download-recording')]);
    check(download.suggestedFilename() === 'serve-recording.scenario',
          'the recording downloads as serve-recording.scenario');
    const file = path.join(given.out, 'serve-recording.scenario');
    await download.saveAs(file);
    const text = fs.readFileSync(file, 'utf8');
    const pinned = "expect sent TP 'statesheet=on' '1' 'Out_03'";
    const line = text.split('\n').findIndex((l) => l.trim() === pinned) + 1;
    check(line > 0 && /\n# input 3 lights Out_03\n/.test(text) && /\n {2}expect reply got:/.test(text),
          'the download pins the input\'s command, the reply, and holds the comment');

    const same = await runScenario(given['tarn-host'], given['record-module'], resources, file);
    const held = /(\d+) of (\d+) expectations held/.exec(same.output);
    check(same.code === 0 && held && held[1] === held[2],
          'tarn-host run on the download against the same module: every expectation held (' +
            (held ? held[0] : same.output.trim()) + ')');
    const other = await runScenario(given['tarn-host'], given['other-module'], resources, file);
    const first = new RegExp('\\(' + file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') +
                             ':(\\d+)\\): (.*)').exec(other.output);
    check(other.code === 1 && first && Number(first[1]) === line && /statesheet=lit/.test(first[2]),
          'against the module that answers otherwise it fails first at line ' + line +
            ' (the input\'s command): ' + (first ? first[0] : other.output.trim()));

    await page.click('#replay');
    await page.waitForFunction(() => /^replayed|^replay /.test(
      document.getElementById('replay-result').textContent), null, { timeout: 90000 });
    const result = await page.textContent('#replay-result');
    check(/every expectation held/.test(result), 'the page\'s Replay: ' + result);
    check(pageErrors.length === 0, 'no script error on the recording page' +
          (pageErrors.length ? ': ' + pageErrors.join('; ') : ''));
    serve.child.kill('SIGINT');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    if (serve.child.exitCode === null) serve.child.kill('SIGKILL');
  }
}

// The host model from the page: a second instance side by side with the first, a press in it,
// a timer on the host's clock, a fault switched on and off, and the second instance deleted.
async function hostModel(page) {
  await page.fill('#instance-name', 'north');
  await page.click('#instance-form button');
  // The panels as the events draw them, each instance's under its name from its first panel on:
  // no reload of the page, and no moment where the new panel stands without its instance.
  await page.waitForFunction(() => document.querySelectorAll('#panels .control').length === 224,
                             null, { timeout: 20000 }).catch(() => {});
  const sections = await page.$$eval('#panels .instance', (all) => all.map((s) => s.dataset.instance));
  check(sections.join(',') === 'main,north' &&
        (await page.$$('#panels .control')).length === 224,
        'a second instance shows its own panel beside the first, each under its name');
  await page.click('[id="north:1:Out_12"]');
  await page.waitForFunction(() => document.getElementById('north:1:Out_12').dataset.sheet === 'alarm_alarm',
                             null, { timeout: 2000 }).catch(() => {});
  let lines = await logLines(page);
  check(lines.includes('>> @north press "Out_12" event "1"') && lines.includes('   << @north GS 675 12 1 1') &&
        (await page.getAttribute('[id="main:1:Out_12"]', 'data-sheet')) === 'alarm_alarm',
        'a press in the second instance is its own, and the device reports to both');

  await page.check('#address-north');
  await page.fill('#timer-start-id', '5');
  await page.selectOption('#timer-start-how', 'every');
  await page.fill('#timer-start-ms', '250');
  await page.click('#timer-start-form button');
  await page.waitForFunction(() => /timers 5 every 250/.test(
    document.querySelector('#instances [data-instance="north"]').textContent), null, { timeout: 2000 })
    .catch(() => {});
  await page.selectOption('#advance-step', '1000');
  await page.click('#advance-form button');
  await page.waitForFunction(() => document.getElementById('clock').textContent === '1,000 ms',
                             null, { timeout: 2000 }).catch(() => {});
  lines = await logLines(page);
  check((await page.textContent('#clock')) === '1,000 ms' && lines.includes('>> @north timer 5') &&
        lines.includes('   << @north ET 5'),
        'a timer started for the second instance fires as the clock is advanced, and kovalin ends it');

  await page.check('#faults input[data-fault="PS null"]');
  await page.waitForFunction(() => document.getElementById('devices') !== null);
  await page.click('#instances [data-instance="north"] button'); // delete north
  await page.waitForFunction(() => document.querySelector('#instances [data-instance="north"]')
    .dataset.alive === 'false', null, { timeout: 2000 }).catch(() => {});
  await page.click('#instances [data-instance="north"] button'); // create it again
  await page.waitForFunction(() => document.querySelector('#instances [data-instance="north"]')
    .dataset.alive === 'true', null, { timeout: 2000 }).catch(() => {});
  // The log shows only the lines in sight: the filter brings the layout's line into it.
  await page.fill('#filter', 'fault PS null');
  await page.waitForTimeout(300);
  lines = await logLines(page);
  await page.fill('#filter', '');
  await page.waitForTimeout(300);
  check(lines.some((l) => l.includes("<< @north PS '1'") && l.endsWith('=> null (fault PS null)')),
        'with the fault "PS null" switched on, the re-created instance\'s layout is refused');
  await page.uncheck('#faults input[data-fault="PS null"]');
  await page.waitForFunction(() => !document.querySelector('#faults input[data-fault="PS null"]').checked &&
    [...document.querySelectorAll('#log .l')].some((l) => l.textContent.includes('faults cleared')),
  null, { timeout: 2000 }).catch(() => {});
  lines = await logLines(page);
  check(lines.some((l) => l.includes('faults cleared')), 'switched off, the fault is cleared');
  await page.click('#instances [data-instance="north"] button'); // delete north again
  await page.waitForFunction(() => document.querySelector('#instances [data-instance="north"]')
    .dataset.alive === 'false', null, { timeout: 2000 }).catch(() => {});
  await page.check('#address-last');
}

// Records chromium's trace of the page's main thread while work() runs: the longest task in
// wall time and in the thread's own time (which leaves out the time the system gave the
// thread's core to other processes, such as tarn-host playing the storm).
async function traceMainThread(page, work) {
  const client = await page.context().newCDPSession(page);
  const events = [];
  client.on('Tracing.dataCollected', (data) => events.push(...data.value));
  const complete = new Promise((resolve) => client.on('Tracing.tracingComplete', resolve));
  await client.send('Tracing.start', { categories: 'toplevel', transferMode: 'ReportEvents' });
  const result = await work();
  await client.send('Tracing.end');
  await complete;
  await client.detach();
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' &&
                                              e.args.name === 'CrRendererMain')
    .map((e) => e.pid + ':' + e.tid));
  const tasks = events.filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' &&
                                     mains.has(e.pid + ':' + e.tid));
  return {
    result,
    tasks: tasks.length,
    longestTaskWallMs: round(Math.max(0, ...tasks.map((e) => e.dur / 1000))),
    longestTaskThreadMs: round(Math.max(0, ...tasks.map((e) => (e.tdur ?? e.dur) / 1000))),
  };
}

// 10,000 reports played into serve from the page's scenario box, while the test measures on the
// page: how long until the last one is painted, the longest main-thread task (Long Tasks API,
// and chromium's trace for the thread's own time), the longest gap between animation frames,
// and the latency of clicks made during the storm (Event Timing API: from the input to the
// handler, and to the next paint).
async function storm(page) {
  // Every input in turn, on and off: each step a change of state, so each one reported.
  const steps = [];
  const finalSheets = {};
  for (let i = 0; i < STORM_REPORTS; i++) {
    const index = 101 + (i % 48);
    const state = (Math.floor(i / 48) + 1) % 2;
    steps.push('input ' + index + ' ' + state);
    finalSheets['In_' + index] = state ? 'alarm_alarm' : 'destgroup_deselected';
  }
  // Put in place as a file chosen in the box would be (typing 150 kB is not the point here).
  await page.$eval('#scenario-text', (box, text) => { box.value = text; }, steps.join('\n') + '\n');
  const crossingsBefore = Number(await page.textContent('#count-crossings'));
  const expectedCrossings = crossingsBefore + 2 * STORM_REPORTS; // each report and its TP

  await page.evaluate(() => {
    const m = { longTasks: [], events: [], frameGaps: [], lastFrame: performance.now(), on: true };
    window.stormMeasure = m;
    m.taskObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) m.longTasks.push(e.duration);
    });
    m.taskObserver.observe({ type: 'longtask' });
    m.eventObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        m.events.push({
          name: e.name, duration: e.duration, delay: e.processingStart - e.startTime,
          processing: e.processingEnd - e.processingStart,
          at: e.startTime,
        });
      }
    });
    m.eventObserver.observe({ type: 'event', durationThreshold: 16 });
    const tick = (now) => {
      m.frameGaps.push(now - m.lastFrame);
      m.lastFrame = now;
      if (m.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const started = await page.evaluate(() => performance.now());
  const traced = await traceMainThread(
    page, () => playStorm(page, crossingsBefore, expectedCrossings, finalSheets, started));
  return summarise(page, traced, crossingsBefore, expectedCrossings, finalSheets, started);
}

async function playStorm(page, crossingsBefore, expectedCrossings, finalSheets, started) {
  await page.click('#scenario-play');
  // Clicks while the storm is shown: pause and resume the log, as a person would.
  await page.waitForFunction((n) => Number(document.getElementById('count-crossings').textContent) > n,
                             crossingsBefore, { timeout: 10000 });
  const clickTimes = [];
  for (let i = 0; i < 2; i++) {
    const t0 = Date.now();
    await page.click('#pause');
    clickTimes.push(Date.now() - t0);
  }
  await page.waitForFunction((n) => Number(document.getElementById('count-crossings').textContent) >= n,
                             expectedCrossings, { timeout: 60000 }).catch(() => {});
  await page.waitForFunction((sheets) => Object.entries(sheets).every(([id, sheet]) =>
    document.getElementById(id).dataset.sheet === sheet), finalSheets, { timeout: 10000 })
    .catch(() => {});
  const m = await page.evaluate((t0) => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const m = window.stormMeasure;
      m.on = false;
      const shownMs = performance.now() - t0;
      resolve({
        shownMs,
        longTasks: m.longTasks,
        events: m.events,
        frameGaps: m.frameGaps.slice(1),
        logNodes: document.getElementById('log-lines').children.length,
        result: document.getElementById('scenario-result').textContent,
      });
    });
  }), started);
  return { m, clickTimes };
}

async function summarise(page, traced, crossingsBefore, expectedCrossings, finalSheets, started) {
  const { m, clickTimes } = traced.result;
  // The marker is the log's first row: scroll up to it, and back to the end.
  m.marker = await page.evaluate(async () => {
    const log = document.getElementById('log');
    const settle = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    log.scrollTop = 0;
    await settle();
    const text = (document.getElementById('log-earlier') || { textContent: '' }).textContent;
    log.scrollTop = log.scrollHeight;
    await settle();
    return text;
  });
  const crossings = Number(await page.textContent('#count-crossings'));
  check(crossings === expectedCrossings,
        'the storm\'s ' + 2 * STORM_REPORTS + ' crossings are all counted (' +
        (crossings - crossingsBefore) + ')');
  const sheets = await page.$$eval('.control', (all) =>
    Object.fromEntries(all.map((c) => [c.id, c.dataset.sheet])));
  check(Object.entries(finalSheets).every(([id, sheet]) => sheets[id] === sheet),
        'after the storm every input shows its last reported state');
  check(m.logNodes <= 40 && /^[\d,]+ earlier lines no longer kept/.test(m.marker),
        'the log holds only the lines in sight in the page, and counts the lines no longer ' +
        'kept (' + m.logNodes + ' elements; "' + m.marker.slice(0, 40) + '...")');
  const maxTask = m.longTasks.length ? Math.max(...m.longTasks) : 0;
  const maxGap = m.frameGaps.length ? Math.max(...m.frameGaps) : 0;
  // Inputs made after the Play click: the two clicks on the pause button during the storm.
  const clickEvents = m.events.filter((e) => e.at >= started &&
    ['pointerdown', 'pointerup', 'click', 'mousedown', 'mouseup'].includes(e.name));
  const maxInput = clickEvents.length ? Math.max(...clickEvents.map((e) => e.duration)) : 0;
  const result = {
    reports: STORM_REPORTS,
    crossings: 2 * STORM_REPORTS,
    shownMs: round(m.shownMs),
    tracedTasks: traced.tasks,
    longestTaskThreadMs: traced.longestTaskThreadMs,
    longestTaskWallMs: traced.longestTaskWallMs,
    longTasksOver50Ms: m.longTasks.length,
    longestLongTaskMs: round(maxTask),
    frames: m.frameGaps.length,
    medianFrameGapMs: round(median(m.frameGaps)),
    longestFrameGapMs: round(maxGap),
    clicksDuringStorm: clickTimes.length,
    longestInputDelayMs: round(clickEvents.length ? Math.max(...clickEvents.map((e) => e.delay)) : 0),
    longestInputToPaintMs: clickEvents.length ? round(maxInput) : '< 16 (none over the threshold)',
    logElements: m.logNodes,
  };
  // Responsive: no task of the page's own takes its thread for long, and an input is handled
  // at once. (Wall-clock figures and how often frames are shown also depend on the machine's
  // load, and are reported only.)
  const maxDelay = result.longestInputDelayMs;
  check(traced.tasks > 0 && traced.longestTaskThreadMs < 100 && maxDelay < 250,
        'the page stays responsive under the storm (longest task ' + traced.longestTaskThreadMs +
        ' ms of thread time, ' + traced.longestTaskWallMs + ' ms of wall time; longest input ' +
        'delay ' + round(maxDelay) + ' ms; longest frame gap ' + round(maxGap) + ' ms)');
  return result;
}

// The page of a script unlike kovalin (its own control ids, a label longer than its cell, its
// own reply to "_commands"): the placeholders and the example chips come from that script, and
// the long label ends in an ellipsis within its cell, whole in the title.
async function anyScript(given) {
  const serve = await startServe(given['tarn-host'], given['any-module'],
                                 ['--resources', given['any-resources']]);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 1000 },
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(serve.url);
    await page.waitForFunction(() => document.querySelectorAll('.control').length > 0 &&
                               document.getElementById('message-examples').children.length > 0,
                               null, { timeout: 10000 });
    const seen = await page.evaluate(() => {
      const field = (id) => document.getElementById(id).placeholder;
      const label = document.querySelector('#cue_next .label');
      return {
        message: field('message-text'), control: field('event-id'),
        eventMessage: field('event-message'), scenario: field('scenario-text'),
        chips: Array.from(document.querySelectorAll('#message-examples .example'),
                          (c) => c.textContent),
        controlChips: Array.from(document.querySelectorAll('#control-examples .example'),
                                 (c) => c.textContent),
        cut: label.scrollWidth > label.clientWidth &&
             getComputedStyle(label).textOverflow === 'ellipsis',
        title: document.getElementById('cue_next').title,
      };
    });
    check(seen.message === 'cue=[number]' && seen.eventMessage === 'cue=[number]' &&
          seen.control === 'cue_next' &&
          seen.scenario.startsWith('press cue_next\nmessage cue=[number]'),
          'another script\'s placeholders are its own (' + JSON.stringify(seen.message) + ', ' +
          JSON.stringify(seen.control) + ', ' + JSON.stringify(seen.scenario) + ')');
    check(!/Out_07|myParam/.test(JSON.stringify(seen)),
          'nothing of kovalin\'s is offered for another script');
    check(JSON.stringify(seen.chips) === JSON.stringify(['cue=[number]', 'rundown=start']),
          'its "_commands" entries are chips (' + seen.chips.join(', ') + ')');
    check(JSON.stringify(seen.controlChips) === JSON.stringify(['cue_next', 'cue_back', 'status']),
          'its controls are chips, buttons first (' + seen.controlChips.join(', ') + ')');
    await page.click('#message-examples .example:nth-child(2)');
    await page.click('#control-examples .example:nth-child(2)');
    check((await page.inputValue('#message-text')) === 'rundown=start' &&
          (await page.inputValue('#event-id')) === 'cue_back',
          'a chip puts its message or control id in its field');
    check(seen.cut && seen.title === 'cue_next: Cue the next item (ready)',
          'a label longer than its cell ends in an ellipsis and is whole in the title (' +
          JSON.stringify(seen.title) + ')');
    check(pageErrors.length === 0, 'no script error on the other script\'s page' +
          (pageErrors.length ? ': ' + pageErrors.join('; ') : ''));
    const exited = new Promise((resolve) => serve.child.on('exit', (code) => resolve(code)));
    serve.child.kill('SIGINT');
    check((await exited) === 0, 'Ctrl-C ends the other script\'s serve with exit status 0');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    if (serve.child.exitCode === null) serve.child.kill('SIGKILL');
  }
}

const given = options(process.argv.slice(2));
fs.mkdirSync(given.out, { recursive: true });
let results;
try {
  if (given['record-module']) await recordingFlow(given);
  if (given.only === 'recording') {
    console.log(failures.length ? '\n' + failures.length + ' check(s) failed' : '\nall checks held');
    process.exit(failures.length ? 1 : 0);
  }
  results = await run(given);
  if (given['any-module']) await anyScript(given);
} catch (error) {
  console.error('serve-browser: ' + (error.stack || error));
  process.exit(2);
}
fs.writeFileSync(path.join(given.out, 'serve-browser.json'), JSON.stringify(results, null, 2) + '\n');
console.log('\nclick to painted sheet: median ' + results.clickToPaint.medianMs + ' ms over ' +
            results.clickToPaint.clicks + ' clicks (min ' + results.clickToPaint.minMs +
            ', max ' + results.clickToPaint.maxMs + ')');
console.log('storm: ' + JSON.stringify(results.storm));
if (failures.length) {
  console.log('\n' + failures.length + ' check(s) failed');
  process.exit(1);
}
console.log('\nall checks held');
