// Browser tests of the page build, in Debian's chromium through
// puppeteer-core, on file:// as a teacher opens the file:
//   node tests/web/browser-test.js BUILD_WEB_DIR [CASE ...]
//
// Sessions in the page (build-web/liftsim.html), driven with the mouse and
// a touch screen as a student would, and checked on the run's trace (the
// page keeps it with ?trace, see web/shell.html) and on the pixels of the
// page's canvas:
//   lever      the up lever sends the cabin to the upper landing (a sharp
//              picture at devicePixelRatio 2, letterboxed)
//   options    the options dialog opens with a click and closes with a
//              right click, without the browser's menu; a resize
//              letterboxes the picture anew
//   touch      on a touch screen a tap opens the dialog and a long press
//              closes it
//   quit       the quit shows the end screen and posts the return code to
//              the page that embeds liftsim
// Scripted sessions painted in the browser (test/snapshot.html) compared
// with the desktop's pictures in docs/screenshots within a tolerance (text
// is drawn by another font engine, so edges differ):
//   snapshot-start, snapshot-plot
// and with each other:
//   language   a browser that prefers French shows French for launch code
//              1000 (the user's own language), as 1200 does
// Prints one line per case and "N passed, N failed" at the end.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const buildWeb = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const only = process.argv.slice(3);

const chromiumFlags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// The scene's size, from the scene file itself.
const sceneSize = (() => {
  const m = /^size (\d+) (\d+)$/m.exec(fs.readFileSync(path.join(root, 'scenes', 'LIFT.ANM'), 'utf8'));
  return { width: Number(m[1]), height: Number(m[2]) };
})();

// Places in the scene (units, y up), as the session tests and
// scripts/screenshots press them.
const at = {
  leverUp: [772, 158],
  options: [690, 80],
  quit: [778, 579],
  free: [300, 300],  // the shaft wall: a press there does nothing
};
// Colours of the scene (scenes/LIFT.ANM): the ground, the load in the
// cabin, the dark of the title band and of the dialog's title.
const colours = { ground: [0xf5, 0xf7, 0xfa], load: [0xe0, 0xa4, 0x58], dark: [0x24, 0x3b, 0x53] };
// Points to look at: the load in the cabin at the lower and at the upper
// landing (POSCAB y 70 and 370, the load from 4 units above it), the
// middle of the options dialog's title, the title band.
const look = { loadDown: [160, 85], loadUp: [160, 385], dialogTitle: [560, 502], titleBand: [560, 585] };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- the page and its picture ------------------------------------------------

async function openPage(browser, { query = '', width = 1200, height = 900, dpr = 1, touch = false } = {}) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log('  page error: ' + error.message));
  await page.setViewport({ width, height, deviceScaleFactor: dpr, hasTouch: touch });
  await page.goto('file://' + path.join(buildWeb, 'liftsim.html') + '?trace' + (query ? '&' + query : ''));
  await page.waitForFunction('window.liftsimFirstFrame', { timeout: 20000 });
  await waitForTrace(page, (t) => t.execs.includes('LIFT'), 'the first pass');
  return page;
}

// Where the scene lies in the page's canvas, as the window letterboxes it
// (vismo/src/scene_view.cc): device pixels, and CSS pixels of the page.
async function viewOf(page) {
  const v = await page.evaluate(() => {
    const c = document.getElementById('liftsim-canvas');
    const box = c.getBoundingClientRect();
    return { width: c.width, height: c.height, cssWidth: box.width, cssHeight: box.height, left: box.left,
             top: box.top };
  });
  v.scale = Math.min(v.width / sceneSize.width, v.height / sceneSize.height);
  v.ox = Math.max(0, Math.floor((v.width - sceneSize.width * v.scale) / 2 + 1e-6));
  v.oy = Math.max(0, Math.floor((v.height - sceneSize.height * v.scale) / 2 + 1e-6));
  return v;
}
const toDevice = (v, [x, y]) => [v.ox + x * v.scale, v.oy + (sceneSize.height - y) * v.scale];
const toCss = (v, point) => {
  const [dx, dy] = toDevice(v, point);
  return [v.left + dx * v.cssWidth / v.width, v.top + dy * v.cssHeight / v.height];
};

// The colour shown at a scene point, after the next two animation frames
// (what the program painted by then is in the canvas).
async function colourAt(page, point) {
  const v = await viewOf(page);
  const [x, y] = toDevice(v, point).map(Math.floor);
  return page.evaluate(async (px, py) => {
    for (let i = 0; i < 2; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
    return Array.from(document.getElementById('liftsim-canvas').getContext('2d').getImageData(px, py, 1, 1).data)
      .slice(0, 3);
  }, x, y);
}
const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 24);
const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');

// ---- the trace ---------------------------------------------------------------

async function traceOf(page) {
  const text = await page.evaluate(() => window.liftsimFiles.read('trace'));
  const lines = text.split('\n');
  return {
    lines,
    execs: lines.filter((l) => l.startsWith('exec ')).map((l) => l.slice(5)),
    values: (name) => lines.filter((l) => l.startsWith('= ' + name + ' ')).map((l) => l.slice(name.length + 3)),
  };
}

async function waitForTrace(page, predicate, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const t = await traceOf(page);
    if (predicate(t)) return t;
    if (Date.now() > end) throw new Error('waited ' + timeoutMs / 1000 + ' s in vain for ' + what);
    await sleep(100);
  }
}
const count = (list, item) => list.filter((x) => x === item).length;
const lastIndex = (list, item) => list.lastIndexOf(item);

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- the sessions --------------------------------------------------------------

const cases = {
  // A travel up on a screen of devicePixelRatio 2, in a window wider than
  // the scene's proportions: the picture is letterboxed and sharp.
  lever: async (browser) => {
    const page = await openPage(browser, { width: 1000, height: 900, dpr: 2 });
    const v = await viewOf(page);
    expect(v.width === 2000 && v.height === 1800, `canvas ${v.width}x${v.height} pixels, expected 2000x1800`);
    expect(v.oy === 150 && v.ox === 0, `scene placed at ${v.ox},${v.oy}, expected 0,150 (letterboxed)`);
    expect(near(await colourAt(page, look.loadDown), colours.load), 'no load in the cabin at the lower landing');
    await page.mouse.click(...toCss(v, at.leverUp));
    const t = await waitForTrace(page, (tr) => tr.values('POSCAB').includes('170 370'), 'the cabin at the upper landing');
    expect(t.execs.includes('NOCHGE'), 'the lever was not played');
    const up = await colourAt(page, look.loadUp);
    const down = await colourAt(page, look.loadDown);
    expect(near(up, colours.load), `at the upper landing ${hex(up)}, expected the load ${hex(colours.load)}`);
    expect(!near(down, colours.load), `the load still shown at the lower landing (${hex(down)})`);
    await page.close();
    return 'the cabin arrived at the upper landing, in the trace and in the picture';
  },

  // The options dialog: a click opens it, a right click closes it, and
  // the browser's own menu stays shut. Then a narrower window.
  options: async (browser) => {
    const page = await openPage(browser);
    let v = await viewOf(page);
    await page.evaluate(() => {
      window.menuRefused = [];
      window.addEventListener('contextmenu', (event) => window.menuRefused.push(event.defaultPrevented));
    });
    expect(near(await colourAt(page, look.dialogTitle), colours.ground), 'something where the dialog opens');
    await page.mouse.click(...toCss(v, at.options));
    await waitForTrace(page, (t) => t.execs.includes('MENUVISU'), 'the options dialog');
    const open = await colourAt(page, look.dialogTitle);
    expect(near(open, colours.dark), `dialog title ${hex(open)}, expected ${hex(colours.dark)}`);
    await page.mouse.click(...toCss(v, at.free), { button: 'right' });
    const t = await waitForTrace(page, (tr) => lastIndex(tr.execs, 'LIFT') > lastIndex(tr.execs, 'MENUVISU'),
                                 'the dialog to close');
    const menus = count(t.execs, 'MENUVISU');
    await sleep(300);
    expect(count((await traceOf(page)).execs, 'MENUVISU') === menus, 'the dialog is still played');
    const closed = await colourAt(page, look.dialogTitle);
    expect(near(closed, colours.ground), `after the right click ${hex(closed)} where the dialog was`);
    const refused = await page.evaluate(() => window.menuRefused);
    expect(refused.length > 0 && refused.every((x) => x), `browser menu not refused: ${JSON.stringify(refused)}`);

    await page.setViewport({ width: 700, height: 900 });
    await page.waitForFunction(() => document.getElementById('liftsim-canvas').width === 700);
    v = await viewOf(page);
    const band = await colourAt(page, look.titleBand);
    expect(v.oy > 0 && near(band, colours.dark), `after the resize, title band ${hex(band)} at ${v.ox},${v.oy}`);
    await page.close();
    return 'opened with a click, closed with a right click, no browser menu; letterboxed anew at 700x900';
  },

  // A touch screen: a tap is a left click, a press held half a second a
  // right one.
  touch: async (browser) => {
    const page = await openPage(browser, { touch: true });
    const v = await viewOf(page);
    await page.touchscreen.tap(...toCss(v, at.options));
    await waitForTrace(page, (t) => t.execs.includes('MENUVISU'), 'the options dialog after a tap');
    // A short touch closes nothing.
    await page.touchscreen.tap(...toCss(v, at.free));
    await sleep(300);
    let t = await traceOf(page);
    expect(lastIndex(t.execs, 'MENUVISU') > lastIndex(t.execs, 'LIFT'), 'a tap closed the dialog');
    const [x, y] = toCss(v, at.free);
    await page.touchscreen.touchStart(x, y);
    await sleep(800);
    await page.touchscreen.touchEnd();
    t = await waitForTrace(page, (tr) => lastIndex(tr.execs, 'LIFT') > lastIndex(tr.execs, 'MENUVISU'),
                           'the dialog to close after a long press');
    const closed = await colourAt(page, look.dialogTitle);
    expect(near(closed, colours.ground), `after the long press ${hex(closed)} where the dialog was`);
    await page.close();
    return 'a tap opened the dialog, a long press closed it';
  },

  // liftsim embedded in another page, started with launch code 1234: at
  // quit it shows its end screen and posts the return code (1234: scene
  // 2, clock level 3, option 4) to the embedding page.
  quit: async (browser) => {
    const embed = path.join(buildWeb, 'test', 'embed.html');
    fs.mkdirSync(path.dirname(embed), { recursive: true });
    fs.writeFileSync(embed, `<!DOCTYPE html><meta charset="utf-8"><title>liftsim embedded</title>
<style>body { margin: 0 } iframe { border: 0; display: block }</style>
<iframe src="../liftsim.html?code=1234" width="${sceneSize.width}" height="${sceneSize.height}"></iframe>
<script>
  window.received = [];
  window.addEventListener('message', (event) => window.received.push(event.data));
</script>
`);
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.log('  page error: ' + error.message));
    await page.setViewport({ width: sceneSize.width, height: sceneSize.height });
    await page.goto('file://' + embed);
    const frame = await (await page.$('iframe')).contentFrame();
    await frame.waitForFunction('window.liftsimFirstFrame', { timeout: 20000 });
    await sleep(500);
    // The frame shows the scene at its own size: a scene unit is a pixel.
    await page.mouse.click(at.quit[0], sceneSize.height - at.quit[1]);
    await page.waitForFunction('window.received.length > 0', { timeout: 10000 });
    const received = await page.evaluate('window.received');
    expect(received.length === 1 && received[0].type === 'liftsim-exit' && received[0].code === 1234,
           'posted ' + JSON.stringify(received));
    const shown = await frame.evaluate(() => ({
      end: !document.getElementById('end').hidden,
      code: document.getElementById('end-code').textContent,
      canvas: !document.getElementById('liftsim-canvas').hidden,
    }));
    expect(shown.end && shown.code === '1234' && !shown.canvas, 'end screen ' + JSON.stringify(shown));
    await page.close();
    return 'end screen with 1234, and {type: "liftsim-exit", code: 1234} posted to the embedding page';
  },
};

// ---- scripted sessions vs the desktop pictures ---------------------------------

// The desktop pictures and the scripts that made them (scripts/screenshots).
const idle = (n) => `300 300 0 *${n}\n`;
const click = (x, y) => `${x} ${y} 1\n${x} ${y} 0\n`;
const snapshots = [
  { name: 'start', picture: 'docs/screenshots/start.png', script: idle(3) },
  { name: 'plot', picture: 'docs/screenshots/plot.png',
    script: '685 92 1\n509 235 1\n509 205 1\n300 300 2\n300 300 0\n' + click(772, 158) + idle(5300) +
            click(672, 158) + idle(5300) },
];
// How far the browser's picture may lie from the desktop's: the mean
// difference per channel (0..255) and the share of pixels that differ by
// more than a quarter of the range in some channel. Measured: about 4 and
// 2% (text edges, and the desktop pictures' 256-colour palette); a missing
// text or a wrong colour in a region goes far past them.
const tolerance = { meanDifference: 6.0, differingShare: 0.04 };

async function compare(page, referencePath) {
  const reference = 'data:image/png;base64,' + fs.readFileSync(path.join(root, referencePath)).toString('base64');
  return page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const shown = document.getElementById('snapshot');
    if (shown.width !== image.width || shown.height !== image.height) {
      return { error: `size ${shown.width}x${shown.height}, expected ${image.width}x${image.height}` };
    }
    const a = shown.getContext('2d').getImageData(0, 0, shown.width, shown.height).data;
    const scratch = document.createElement('canvas');
    scratch.width = image.width;
    scratch.height = image.height;
    const ctx = scratch.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const b = ctx.getImageData(0, 0, image.width, image.height).data;
    let sum = 0;
    let differing = 0;
    for (let p = 0; p < a.length; p += 4) {
      let worst = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(a[p + c] - b[p + c]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > 64) ++differing;
    }
    const pixels = a.length / 4;
    return { meanDifference: sum / (3 * pixels), differingShare: differing / pixels };
  }, reference);
}

for (const s of snapshots) {
  cases['snapshot-' + s.name] = async (browser) => {
    const page = await browser.newPage();
    const url = 'file://' + path.join(buildWeb, 'test', 'snapshot.html') + '?script=' +
                encodeURIComponent(s.script) + '&size=1200x900';
    await page.goto(url);
    await page.waitForFunction('window.snapshotDone || window.snapshotError', { timeout: 60000 });
    const error = await page.evaluate('window.snapshotError');
    const result = error ? { error } : await compare(page, s.picture);
    const out = path.join(buildWeb, 'test', s.name + '.png');
    await (await page.$('#snapshot')).screenshot({ path: out });
    await page.close();
    expect(!result.error, result.error);
    const detail = `vs ${s.picture}: mean difference ${result.meanDifference.toFixed(2)}, ` +
                   `${(100 * result.differingShare).toFixed(2)}% of pixels differ (picture: ${out})`;
    expect(result.meanDifference <= tolerance.meanDifference && result.differingShare <= tolerance.differingShare,
           detail);
    return detail;
  };
}

// The browser's languages for a page: `languages` as its settings order
// them (navigator.languages) and `language` its own (navigator.language).
async function setLanguages(page, languages, language) {
  await page.evaluateOnNewDocument((list, tag) => {
    Object.defineProperty(navigator, 'languages', { get: () => list });
    Object.defineProperty(navigator, 'language', { get: () => tag });
  }, languages, language);
}

// The picture (as a PNG data URL) a scripted session leaves in a browser
// that prefers `language`, started with launch code `code`; `languages`,
// when given, replaces the list of preferences.
async function snapshotPicture(browser, { language, languages = [language], code, script = idle(3) }) {
  const page = await browser.newPage();
  await setLanguages(page, languages, language);
  await page.goto('file://' + path.join(buildWeb, 'test', 'snapshot.html') + '?script=' +
                  encodeURIComponent(script) + '&size=400x300&code=' + code);
  await page.waitForFunction('window.snapshotDone || window.snapshotError', { timeout: 60000 });
  const error = await page.evaluate('window.snapshotError');
  const picture = error ? null : await page.evaluate(() => document.getElementById('snapshot').toDataURL());
  await page.close();
  expect(!error, `${language}, code ${code}: ${error}`);
  return picture;
}

// Launch code 1000 shows the texts in the browser's language: what 1200
// (French) shows in a French browser, also in one that lists no
// preferences, and not what 1100 (English) shows.
cases.language = async (browser) => {
  const french = await snapshotPicture(browser, { language: 'en-US', code: '1200' });
  const english = await snapshotPicture(browser, { language: 'fr-FR', code: '1100' });
  for (const [what, languages] of [['preferring fr-FR', ['fr-FR', 'en-US']], ['without preferences', []]]) {
    const own = await snapshotPicture(browser, { language: 'fr-FR', languages, code: '1000' });
    expect(own === french, `code 1000 in a French browser ${what} does not show what 1200 shows`);
    expect(own !== english, `code 1000 in a French browser ${what} shows what 1100 (English) shows`);
  }
  return 'code 1000 in a French browser shows the French picture of 1200, not the English one of 1100';
};

async function main() {
  const names = only.length ? only : Object.keys(cases);
  const unknown = names.filter((n) => !cases[n]);
  if (unknown.length) throw new Error('no such case: ' + unknown.join(', ') + '; cases: ' + Object.keys(cases).join(' '));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'liftsim-chromium-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args: chromiumFlags.concat(['--user-data-dir=' + profile]) });
  let passed = 0;
  let failed = 0;
  try {
    for (const name of names) {
      try {
        console.log(`ok   ${name}: ${await cases[name](browser)}`);
        ++passed;
      } catch (error) {
        console.log(`FAIL ${name}: ${error.message}`);
        ++failed;
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
