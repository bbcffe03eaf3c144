// Browser tests of the page build, in Debian's chromium through
// puppeteer-core, on file:// as a teacher opens the file:
//   node tests/web/browser-test.js BUILD_WEB_DIR
// A scripted session (the same mouse script as the desktop's picture, see
// scripts/screenshots) is painted by the Canvas 2D painter in the browser
// and compared with the desktop's picture in docs/screenshots within a
// tolerance: text is drawn by another font engine, so edges differ.
// Prints one line per case and "N passed, N failed" at the end.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const buildWeb = path.resolve(process.argv[2] || path.join(root, 'build-web'));

const chromiumFlags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// The desktop pictures and the scripts that made them (scripts/screenshots).
const idle = (n) => `300 300 0 *${n}\n`;
const click = (x, y) => `${x} ${y} 1\n${x} ${y} 0\n`;
const cases = [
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

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'liftsim-chromium-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args: chromiumFlags.concat(['--user-data-dir=' + profile]) });
  let passed = 0;
  let failed = 0;
  const outDir = path.join(buildWeb, 'test');
  try {
    for (const c of cases) {
      const page = await browser.newPage();
      const url = 'file://' + path.join(buildWeb, 'test', 'snapshot.html') + '?script=' +
                  encodeURIComponent(c.script) + '&size=1200x900';
      await page.goto(url);
      await page.waitForFunction('window.snapshotDone || window.snapshotError', { timeout: 60000 });
      const error = await page.evaluate('window.snapshotError');
      const result = error ? { error } : await compare(page, c.picture);
      const shown = await page.$('#snapshot');
      await shown.screenshot({ path: path.join(outDir, c.name + '.png') });
      const ok = !result.error && result.meanDifference <= tolerance.meanDifference &&
                 result.differingShare <= tolerance.differingShare;
      console.log(`${ok ? 'ok  ' : 'FAIL'} snapshot ${c.name} vs ${c.picture}: ` +
                  (result.error || `mean difference ${result.meanDifference.toFixed(2)}, ` +
                   `${(100 * result.differingShare).toFixed(2)}% of pixels differ (picture: ${outDir}/${c.name}.png)`));
      if (ok) ++passed; else ++failed;
      await page.close();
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
