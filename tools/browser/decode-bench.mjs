// Measures the live viewer's decoder in headless Chromium: decodes a recorded stream (4-byte
// big-endian length, then the message, repeated) again and again for a few seconds, painting to
// a canvas as the page does, and prints pictures per second, MB/s and per-message decode times.
//
//   node tools/browser/decode-bench.mjs <stream.vgp> [--seconds N] [--web DIR]
//
// The page comes from DIR (default build/web, made by tools/build-web.sh when missing). From a
// script, openDecodeBench(browser, stream) opens the benchmark's page in a browser the script
// already has (beside its other pages) and returns run(seconds) and close().
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const FILES = { '/live_decoder.js': 'live_decoder.js', '/live_decoder.wasm': 'live_decoder.wasm',
  '/viewer.js': 'viewer.js', '/bench/': 'bench/index.html', '/bench/bench.js': 'bench/bench.js' };
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves the benchmark's page and the stream on loopback.
async function serve(stream, webDir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x').pathname;
    const file = url === '/stream.vgp' ? stream : FILES[url] && path.join(webDir, FILES[url]);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    // Isolated, so that the page's clock is fine enough for single messages.
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
      'cross-origin-opener-policy': 'same-origin',
      'cross-origin-embedder-policy': 'require-corp',
    });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// Opens the benchmark's page in `browser` (a window of its own when `beside` is a page of that
// browser: a background tab's timers would be held back) with the page built in webDir.
export async function openDecodeBench(browser, stream, { webDir = path.join(root, 'build/web'), beside = null } = {}) {
  const server = await serve(stream, webDir);
  const url = `http://127.0.0.1:${server.address().port}/bench/`;
  let page;
  if (beside) {
    const cdp = await browser.newCDPSession(beside);
    [page] = await Promise.all([browser.waitForEvent('page'),
      cdp.send('Target.createTarget', { url, newWindow: true })]);
    await page.waitForLoadState();
  } else {
    page = browser.pages()[0] || await browser.newPage();
    await page.goto(url);
  }
  page.on('pageerror', (e) => console.error('decode bench page error:', e));
  await page.waitForFunction(() => typeof window.runDecodeBench === 'function');
  return {
    async run(seconds) {
      const r = await page.evaluate(([s]) => window.runDecodeBench('/stream.vgp', s), [seconds]);
      const f = (v, d = 2) => v.toFixed(d);
      console.log(`stream: ${path.basename(stream)}, ${r.width}x${r.height}, ${r.messages} messages,` +
        ` ${r.passes} passes in ${f(r.seconds)} s, ${r.refused} refused`);
      console.log(`pictures per second: ${f(r.picturesPerSecond, 1)}`);
      console.log(`MB/s: ${f(r.megabytesPerSecond, 1)}`);
      console.log(`decode per screen-data message: median ${f(r.decodeMedianMs, 3)} ms,` +
        ` p95 ${f(r.decodeP95Ms, 3)} ms (clock step ${f(r.timerResolutionMs, 3)} ms)`);
      console.log(`configuration (a fresh picture), first pass only: ${f(r.configureMs)} ms`);
      console.log(`paint per picture (each message's changed area to canvas, summed): median ${f(r.paintMedianMs)} ms`);
      return r;
    },
    async close() {
      await page.close();
      server.close();
    },
  };
}

async function main() {
  const args = process.argv.slice(2);
  let stream = null, seconds = 5, webDir = path.join(root, 'build/web');
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--seconds') seconds = Number(args[++i]);
    else if (args[i] === '--web') webDir = path.resolve(args[++i]);
    else if (!stream) stream = path.resolve(args[i]);
    else stream = null;
  }
  if (!stream || !(seconds > 0)) {
    console.error('usage: decode-bench.mjs <stream.vgp> [--seconds N] [--web DIR]');
    process.exit(2);
  }
  if (!fs.existsSync(stream)) {
    console.error(`decode-bench: ${stream} not found`);
    process.exit(1);
  }
  execFileSync(path.join(root, 'tools/build-web.sh'), [webDir], { stdio: 'inherit' });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'decode-bench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const bench = await openDecodeBench(context, stream, { webDir });
    await bench.run(seconds);
    await bench.close();
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
