// The painter conformance cases painted by the Canvas 2D painter in
// Debian's chromium (build-web/test/paint-cases.html), one PNG per case,
// for tests/painter/run-conformance to compare with the references:
//   tests/painter/run-conformance --family canvas2d node tests/web/paint-cases.js BUILD_WEB_DIR
// which adds the case table and the pictures' folder:
//   node tests/web/paint-cases.js BUILD_WEB_DIR CASES OUTDIR
// Exit status 0 when every case was painted.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const chromiumFlags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync'];

async function main() {
  const [buildWeb, cases, outdir] = process.argv.slice(2);
  if (!outdir) throw new Error('usage: paint-cases.js BUILD_WEB_DIR CASES OUTDIR');
  const table = fs.readFileSync(cases, 'utf8');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'liftsim-chromium-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args: chromiumFlags.concat(['--user-data-dir=' + profile]) });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument((text) => { window.paintCasesTable = text; }, table);
    await page.goto('file://' + path.resolve(buildWeb, 'test', 'paint-cases.html'));
    await page.waitForFunction('window.paintCasesDone', { timeout: 60000 });
    const done = await page.evaluate('window.paintCasesDone');
    const pictures = await page.evaluate('window.paintCasesPictures');
    for (const line of await page.evaluate('window.paintCasesErrors')) console.error(line);
    for (const [file, url] of Object.entries(pictures)) {
      const name = path.basename(file);
      fs.writeFileSync(path.join(outdir, name), Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
    }
    if (done.error) console.error(done.error);
    return done.code;
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then((code) => process.exit(code === 0 ? 0 : 1), (error) => {
  console.error(error);
  process.exit(1);
});
