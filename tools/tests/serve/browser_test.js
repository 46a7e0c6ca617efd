// The dashboard in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. It opens the page on simulated controllers and checks that
// the charts draw growing data with the latest values in their legends, that the
// output chart's two zeros line up, that a target set through the page reaches
// the controller (read back with rz740ctl), that a refused value shows its
// reason, that "auto-tuning started" goes once the tuning ends, and that a fault
// injected in the bench lights its lamp. Screenshots go to RZ740_SCREENSHOT_DIR.
'use strict';

const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const PROGRAM = process.env.RZ740CTL_PROGRAM || 'rz740ctl';
const SHOTS = process.env.RZ740_SCREENSHOT_DIR || os.tmpdir();
const DEADLINE_MS = 30000; // for each condition waited for; generous for a loaded machine

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('chromium not found on PATH (set CHROMIUM)');
}

// SIM00001 lives in a state file, so that rz740ctl reads back what the page set;
// SIM00002 lives in the server's process only, where faults injected in the bench stay.
function writeBench(dir, faults) {
  const ports = [1, 2].map((n) => ({
    port: `COM${n + 4}`, line: 'emulator',
    emulator: n === 1 ? { stateFile: path.join(dir, 'state1.json') } : (faults ? { faults } : {}),
    usb: { vendorId: '1a2b', productId: '3c4d', manufacturer: 'Quorvane',
           product: 'RZ740 Temperature Controller', serialNumber: `SIM0000${n}` },
  }));
  const file = path.join(dir, 'bench.json');
  fs.writeFileSync(file + '.new', JSON.stringify({ emulator: { speed: 10 }, serialPorts: ports }));
  fs.renameSync(file + '.new', file); // the library never reads half a file
  return file;
}

function env(dir) {
  const e = Object.assign({}, process.env, { XDG_RUNTIME_DIR: dir });
  delete e.RZ740_SIM_BENCH;
  return e;
}

function ctl(dir, bench, ...args) {
  return execFileSync(PROGRAM, ['--sim', bench, ...args], { env: env(dir), encoding: 'utf8' }).trim();
}

// Starts the server; resolves with its address and token once it has printed them.
function serve(dir, bench) {
  const child = spawn(PROGRAM, ['--sim', bench, 'serve', '--listen', '127.0.0.1:0', '--allow-control', '--rate', '10'],
                      { env: env(dir), stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const out = { child, token: null, url: null };
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const url = line.match(/http:\/\/[^ ]+\//);
      if (url && !out.url) out.url = url[0];
      if (line.startsWith('token')) out.token = line.split(':').pop().trim();
      if (line.startsWith('Ctrl-C')) resolve(out);
    });
    child.on('exit', (code) => reject(new Error(`rz740ctl serve ended with ${code}`)));
  });
}

// Waits for check() to give a true value; an element not there yet counts as not yet.
async function waitFor(what, check) {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    const value = await check().catch(() => false);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const channel = (n) => `section.controller[data-device="SIM00001"] section.channel[data-channel="${n}"]`;

async function points(page, selector) {
  return page.$eval(selector, (e) => Number(e.dataset.points));
}

// Pixels of a series colour on the chart's canvas: what was actually drawn.
async function drawnPixels(page, selector, rgb) {
  return page.$eval(selector, (e, rgb) => {
    const c = e.querySelector('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4)
      if (Math.abs(d[i] - rgb[0]) < 40 && Math.abs(d[i + 1] - rgb[1]) < 40 && Math.abs(d[i + 2] - rgb[2]) < 40) n++;
    return n;
  }, rgb);
}

async function setTarget(page, value) {
  await page.$eval(`${channel(1)} .target-input`, (e) => { e.value = ''; });
  await page.type(`${channel(1)} .target-input`, String(value));
  await page.click(`${channel(1)} .target-button`);
}

async function message(page) {
  return page.$eval(`${channel(1)} .message`, (e) => ({ text: e.textContent, error: e.classList.contains('error') }));
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rz740-browser-'));
  const bench = writeBench(dir, null);
  ctl(dir, bench, 'set', 'target', '25'); // a known start
  const server = await serve(dir, bench);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'rz740-chromium-')),
  });
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('requestfailed', (r) => { if (!r.url().includes('/api/events')) problems.push('failed: ' + r.url()); });
    page.on('request', (r) => { if (!r.url().startsWith(server.url)) problems.push('outside request: ' + r.url()); });
    await page.setViewport({ width: 1280, height: 1000 });
    await page.goto(server.url);

    // The token, typed in as a user does; a wrong one first.
    await page.waitForSelector('#token-form:not([hidden])');
    await page.type('#token', 'not-the-token');
    await page.click('#token-form button');
    await waitFor('the wrong token refused', async () =>
      /not accepted/.test(await page.$eval('#token-form:not([hidden]) #token-message', (e) => e.textContent)));
    await page.$eval('#token', (e) => { e.value = ''; });
    await page.type('#token', server.token);
    await page.click('#token-form button');
    await page.waitForSelector(`${channel(1)} .chart.temperature canvas`);
    assert.strictEqual(await page.$$eval('section.controller', (s) => s.length), 2, 'both controllers shown');
    assert.match(await page.$eval('section.controller .identification', (e) => e.textContent), /SIM00001/);

    // Charts draw points, and more of them as time goes on; off the chart, the legend shows the latest values.
    const first = await waitFor('points in the chart', async () => (await points(page, `${channel(1)} .chart.temperature`)) >= 3 && points(page, `${channel(1)} .chart.temperature`));
    await waitFor('the chart to grow', async () => (await points(page, `${channel(1)} .chart.temperature`)) >= first + 10);
    assert.ok((await points(page, `${channel(2)} .chart.output`)) > 0, 'the output chart has points');
    const legend = await page.$$eval(`${channel(1)} .chart.temperature .u-legend .u-value`, (v) => v.map((e) => e.textContent));
    assert.match(legend[1], /^\d+\.\d\d$/, `the legend shows the actual temperature (${legend})`);
    assert.match(legend[2], /^\d+\.\d$/, `the legend shows the target (${legend})`);

    // Output on, then a target step: it reaches the controller.
    await page.click(`${channel(1)} .enable`);
    await waitFor('the output to show on', async () => (await page.$eval(`${channel(1)} .enabled`, (e) => e.textContent)) === 'on');
    assert.strictEqual(ctl(dir, bench, 'get', 'enable'), '1');
    await setTarget(page, 33.5);
    await waitFor('the set message', async () => (await message(page)).text.includes('33.5 °C'));
    assert.strictEqual(ctl(dir, bench, 'get', 'target'), '33.5 °C');
    await waitFor('the target reading', async () => (await page.$eval(`${channel(1)} .target`, (e) => e.textContent)) === '33.5 °C');
    const drawn = await waitFor('the actual temperature drawn', () => drawnPixels(page, `${channel(1)} .chart.temperature`, [0x1f, 0x5f, 0xbf]));
    assert.ok(drawn > 20, `the actual temperature's line is drawn in channel 1's colour (${drawn} pixels)`);
    // With current flowing, the output chart's current and voltage axes have their zeros at one height.
    await waitFor('current in the output chart', async () => parseFloat(await page.$eval(`${channel(1)} .current`, (e) => e.textContent)) > 0.01);
    await new Promise((r) => setTimeout(r, 600)); // a redraw with it
    const zeros = (await page.$eval(`${channel(1)} .chart.output`, (e) => e.dataset.zeros)).split(',').map(Number);
    assert.ok(Math.abs(zeros[0] - zeros[1]) < 1, `both zeros at one height (${zeros})`);
    // A channel's two charts share their time axis: their plot areas stand one above the other.
    const plotArea = (kind) => page.$eval(`${channel(1)} .chart.${kind} .u-over`, (e) => {
      const r = e.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.width)];
    });
    assert.deepStrictEqual(await plotArea('temperature'), await plotArea('output'), 'the plot areas line up');

    // A value outside the limits is refused with the reason, and the controller keeps its target.
    await setTarget(page, 500);
    await waitFor('the refusal', async () => (await message(page)).error);
    const refusal = await message(page);
    assert.match(refusal.text, /500 °C is above 80 °C, the controller's limit/);
    assert.strictEqual(ctl(dir, bench, 'get', 'target'), '33.5 °C');

    // Auto-tuning starts and shows its progress; once it has ended (stopped here from another
    // program), "auto-tuning started" goes.
    await page.click(`${channel(1)} .tune-start`);
    await waitFor('tuning progress', async () => /running/.test(await page.$eval(`${channel(1)} .tune-text`, (e) => e.textContent)));
    assert.strictEqual((await message(page)).text, 'auto-tuning started');
    await page.screenshot({ path: path.join(SHOTS, 'dashboard-tuning.png') });
    ctl(dir, bench, 'autotune', '--abort');
    await waitFor('tuning aborted', async () => /aborted/.test(await page.$eval(`${channel(1)} .tune-text`, (e) => e.textContent)));
    await waitFor('the tuning message gone', async () => (await message(page)).text === '');

    // A fault injected in the bench lights its lamp.
    const lamp = 'section.controller[data-device="SIM00002"] .word[data-word="error"] .lamp[data-bit="2"]';
    assert.strictEqual(await page.$eval(lamp, (e) => e.textContent), 'channel 1 sensor open');
    assert.ok(!(await page.$eval(lamp, (e) => e.classList.contains('on'))), 'the lamp is dark before the fault');
    writeBench(dir, ['error 0x04']);
    await waitFor('the sensor-open lamp', () => page.$eval(lamp, (e) => e.classList.contains('on')));
    await waitFor('the temperature to settle', async () => {
      const t = parseFloat(await page.$eval(`${channel(1)} .actual`, (e) => e.textContent));
      return Math.abs(t - 33.5) < 0.3;
    });
    await page.screenshot({ path: path.join(SHOTS, 'dashboard.png') });
    // RZ740_SCREENSHOT_HOLD=SECONDS lets the charts fill before the whole-page picture (the one in the docs).
    await new Promise((r) => setTimeout(r, 1000 * Number(process.env.RZ740_SCREENSHOT_HOLD || 0)));
    await page.setViewport({ width: 1100, height: 1000 });
    await page.screenshot({ path: path.join(SHOTS, 'dashboard-full.png'), fullPage: true });

    // On a phone (puppeteer reloads the page for it; the token stays for the session): nothing wider than the screen.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true });
    await waitFor('charts resized to the phone', async () => page.$eval(`${channel(1)} .chart canvas`, (c) => c.getBoundingClientRect().right <= 390));
    await waitFor('the lit lamp on the phone', () => page.$eval(lamp, (e) => e.getBoundingClientRect().width > 0));
    await waitFor('the charts refilled', async () => (await points(page, `${channel(1)} .chart.temperature`)) > 10);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page fits a phone (${width} px wide)`);
    await page.screenshot({ path: path.join(SHOTS, 'dashboard-phone.png') });

    assert.deepStrictEqual(problems, [], 'no script errors and no requests elsewhere');
    console.log(`browser test passed; screenshots in ${SHOTS}`);
  } finally {
    await browser.close();
    server.child.kill('SIGINT');
  }
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
