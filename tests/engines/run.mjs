// The sheet data `cadrelune open --sheet-json` writes, read by the real
// consumers: pixi.js and Phaser in headless Chromium (Debian's), on a page
// served from this test's own folder on 127.0.0.1.
//
//   node run.mjs PROGRAM MODULES WORK [SCREENSHOT.png]
//
// PROGRAM is cadrelune, MODULES the node_modules folder npm ci filled from
// this folder's package-lock.json, WORK a folder for the clip, its sheets
// and frames. Exits 0 when every check holds, 1 with the faults otherwise.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const [program, modules, work, screenshot] = process.argv.slice(2).map((a) => resolve(a));
const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(modules, 'noop.js'))('playwright-core');

// The clip: numbered frames of their own colours, timed unevenly, with a tag
// over all of them; its sheets in every form, the image in a folder of its
// own so that meta.image must be resolved from the JSON's folder.
const site = resolve(work, 'site');
rmSync(site, { recursive: true, force: true });
for (const folder of ['clip', 'img', 'data']) mkdirSync(join(site, folder), { recursive: true });
for (const file of ['index.html', 'engines.js']) copyFileSync(join(here, file), join(site, file));
const count = 8;
const durations = [80, 120, 80, 120, 200, 80, 120, 200];
const clip = join(site, 'clip', 'walk.cdl');
const run = (args) => execFileSync(program, args, { stdio: ['ignore', 'inherit', 'inherit'] });
run(['new', clip, '--frames', String(count), '--width', '24', '--height', '20', '--separator', '3']);
writeFileSync(clip + '.json', JSON.stringify({
  cadreluneTiming: 1, frameCount: count, durations,
  tags: [{ name: 'walk', from: 0, to: count - 1, direction: 'forward' }],
}));
const forms = {
  hash: [],
  array: ['--sheet-array'],
  pixi: ['--sheet-format', 'pixi'],
  aseprite: ['--sheet-format', 'aseprite'],
};
for (const [name, options] of Object.entries(forms)) {
  run(['open', clip, join(site, 'img', `walk-${name}.png`), '--sheet-json', join(site, 'data', `walk-${name}.json`), ...options]);
}
run(['frames', clip, join(site, 'frames')]);

// The page and the engines, from this folder and MODULES alone.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.json': 'application/json', '.png': 'image/png', '.mjs': 'text/javascript' };
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const [root, rest] = path.startsWith('/modules/') ? [resolve(modules), path.slice(9)] : [site, path.slice(1)];
  const file = normalize(join(root, rest));
  if (!file.startsWith(root + sep)) { response.writeHead(403).end(); return; }
  try {
    const body = readFileSync(file);
    response.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(join(tmpdir(), 'cadrelune-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // root cannot have Chromium's sandbox
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CADRELUNE_CHROMIUM || '/usr/bin/chromium', headless: true, args,
  viewport: { width: 480, height: 200 },
});
const faults = [];
try {
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => faults.push('page: ' + e.message));
  await page.goto(origin + '/index.html');
  faults.push(...await page.evaluate(([n]) => checkPixi('data/walk-pixi.json', n, 'walk'), [count]));
  faults.push(...await page.evaluate(([n]) => checkPixi('data/walk-hash.json', n, null), [count]));
  faults.push(...await page.evaluate(([n]) => checkPhaser('data/walk-hash.json', n, null), [count]));
  faults.push(...await page.evaluate(([n]) => checkPhaser('data/walk-array.json', n, null), [count]));
  faults.push(...await page.evaluate(([n, d]) => checkPhaser('data/walk-aseprite.json', n, d), [count, durations]));
  if (screenshot) {
    await page.evaluate(() => play('data/walk-pixi.json', 'data/walk-aseprite.json'));
    await page.waitForTimeout(700);
    await page.screenshot({ path: screenshot });
  }
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
if (faults.length > 0) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log(`engines: pixi.js and Phaser read ${Object.keys(forms).length} sheet forms of ${count} frames; every rectangle is its frame`);
