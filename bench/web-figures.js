// Figures of the page build in Debian's headless chromium (software
// rendering, --disable-gpu), one line each:
//   the page's size; the first frame and the opening picture after the
//   page began loading (medians of several loads); the real-time factor of
//   a travel at clock level 0; chromium's processor use (all its
//   processes, in % of one core) at rest, during a travel and waiting in
//   the options dialog.
//
//   node bench/web-figures.js [BUILD_WEB_DIR]      (default: build-web;
//                                                  scripts/web builds it)
// LOADS=N sets the number of loads (default 7), SIZE=WxH the page's size
// in CSS pixels (default 1200x900). Needs tests/web's
// puppeteer-core (npm ci --prefix tests/web).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const puppeteer = require(path.join(root, 'tests', 'web', 'node_modules', 'puppeteer-core'));
const buildWeb = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const loads = Number(process.env.LOADS || 7);
const page_file = path.join(buildWeb, 'liftsim.html');

const chromiumFlags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const line = (label, value) => console.log(label.padEnd(76) + value);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Processor time of a process and each of its descendants, in seconds,
// by process id.
const ticksPerSecond = 100;  // USER_HZ on Linux
function treeSeconds(pid) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch (e) { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = new Map();
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    if (times.has(p)) tree.set(p, times.get(p));
    stack.push(...(children.get(p) || []));
  }
  return tree;
}

// Chromium's processor use over `seconds`: the processes alive at the end,
// each from where it stood at the start (or from its start).
async function cpuPercent(browser, seconds) {
  const pid = browser.process().pid;
  const before = treeSeconds(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = treeSeconds(pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  let used = 0;
  const byKind = new Map();
  for (const [p, s] of after) {
    const part = s - (before.get(p) || 0);
    used += part;
    const kind = processKind(p);
    byKind.set(kind, (byKind.get(kind) || 0) + part);
  }
  const parts = [...byKind].filter(([, s]) => s > 0).sort((a, b) => b[1] - a[1])
    .map(([kind, s]) => `${kind} ${(100 * s / wall).toFixed(1)}`);
  return (100 * used / wall).toFixed(1) + ' % (' + parts.join(', ') + ')';
}

// Which of chromium's processes `pid` is: its --type (renderer,
// gpu-process, utility, ...), or browser.
function processKind(pid) {
  try {
    // Chromium rewrites its children's command lines as one string.
    const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    return type ? type[1] : 'browser';
  } catch (e) {
    return 'gone';
  }
}

// The page's size in CSS pixels (SIZE=WxH, default 1200x900), and a scene
// point (units, y up, 800 x 600) there, letterboxed as the window does.
const [pageWidth, pageHeight] = (process.env.SIZE || '1200x900').split('x').map(Number);
const scale = Math.min(pageWidth / 800, pageHeight / 600);
const css = (x, y) => [Math.floor((pageWidth - 800 * scale) / 2 + 1e-6) + x * scale,
                       Math.floor((pageHeight - 600 * scale) / 2 + 1e-6) + (600 - y) * scale];

async function open(browser, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: pageWidth, height: pageHeight });
  // Watches the canvas for the opening picture: the title band's dark at
  // its middle.
  await page.evaluateOnNewDocument((where) => {
    const look = () => {
      const canvas = document.getElementById('liftsim-canvas');
      if (canvas && canvas.width > 1) {
        const [r, g, b] = canvas.getContext('2d').getImageData(...where, 1, 1).data;
        if (r === 0x24 && g === 0x3b && b === 0x53) {
          window.openingPicture = performance.now();
          return;
        }
      }
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
    // Counts the page's waits for a frame and by timer (the watching
    // above has ended by the time they are read).
    window.wakes = { frame: 0, timer: 0 };
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => { ++window.wakes.frame; return frame(f); };
    const timer = window.setTimeout.bind(window);
    window.setTimeout = (f, ms, ...rest) => { ++window.wakes.timer; return timer(f, ms, ...rest); };
  }, css(560, 585).map(Math.floor));
  await page.goto('file://' + page_file + (query ? '?' + query : ''));
  await page.waitForFunction('window.openingPicture', { timeout: 30000 });
  return page;
}

function statMs(stats, name) {
  const m = new RegExp('^first-play ' + name + ' ([0-9.]+) ms-after-open$', 'm').exec(stats);
  return m ? Number(m[1]) : null;
}

async function main() {
  line('page size (' + path.relative(root, page_file) + ')', fs.statSync(page_file).size + ' bytes');
  line('page shown at', `${pageWidth}x${pageHeight} CSS pixels, devicePixelRatio 1`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'liftsim-chromium-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args: chromiumFlags.concat(['--user-data-dir=' + profile]) });
  try {
    const first = [];
    const opening = [];
    for (let i = 0; i < loads; ++i) {
      const page = await open(browser, '');
      first.push(await page.evaluate('window.liftsimFirstFrame'));
      opening.push(await page.evaluate('window.openingPicture'));
      await page.close();
    }
    line(`first frame after the page began loading (median of ${loads})`, median(first).toFixed(0) + ' ms');
    line(`opening picture shown after the page began loading (median of ${loads})`,
         median(opening).toFixed(0) + ' ms');

    // Passes (plays of LIFT, from the trace) and the page's waits over 3 s
    // at rest.
    {
      const traced = await open(browser, 'trace&code=1000');
      await sleep(1000);
      const count = () => traced.evaluate(() => ({ lift: window.liftsimFiles.read('trace').split('\nexec LIFT\n').length - 1,
                                                   frame: window.wakes.frame, timer: window.wakes.timer,
                                                   time: performance.now() }));
      const a = await count();
      await sleep(3000);
      const b = await count();
      const seconds = (b.time - a.time) / 1000;
      line('passes a second at level 0 (LIFT plays / wall, 3 s at rest)', ((b.lift - a.lift) / seconds).toFixed(1));
      line('the program\'s waits a second at rest: for a frame, by timer',
           `${((b.frame - a.frame) / seconds).toFixed(1)}, ${((b.timer - a.timer) / seconds).toFixed(1)}`);
      await traced.close();
    }

    const page = await open(browser, 'stats&code=1000');
    await sleep(1000);
    line('CPU at rest, 5 s (chromium, all processes, one core)', await cpuPercent(browser, 5));
    await page.mouse.click(...css(772, 158));
    await sleep(300);
    line('CPU during a travel up, 4 s of it', await cpuPercent(browser, 4));
    await page.waitForFunction((text) => /^first-play CHGE /m.test(window.liftsimFiles.read('stats')),
                               { timeout: 20000, polling: 100 });
    const stats = await page.evaluate(() => window.liftsimFiles.read('stats'));
    const wallMs = statMs(stats, 'CHGE') - statMs(stats, 'NOCHGE');
    line('real-time factor of a travel at level 0 (5.000 s simulated / wall)', (5000 / wallMs).toFixed(3));
    await page.mouse.click(...css(690, 80));
    await sleep(1000);
    line('CPU waiting in the options dialog, 5 s', await cpuPercent(browser, 5));
    await page.close();
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
