// The live viewer page in headless Chromium against a small fake server that plays recorded
// streams: the picture on the canvas, in the decoder and from the native vgpview agree; pointer,
// tasks and control show; input goes out only while the page holds control; a reconnect starts
// afresh.
//
//   node --test tools/browser/page.test.mjs
//
// Builds the page with tools/build-web.sh. The native tools come from LIVE_VGPVIEW and
// LIVE_RECORD, or from build/native (built with tools/build.sh native when missing).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.join(root, 'build/web');
const shots = path.join(root, 'build/web-screenshots');
const SERVED = { '/': 'index.html', '/viewer.js': 'viewer.js', '/viewer.css': 'viewer.css',
  '/live_decoder.js': 'live_decoder.js', '/live_decoder.wasm': 'live_decoder.wasm' };
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm' };
export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync'];

// Recorded stream: 4-byte big-endian length, then the message, repeated.
function readStream(file) {
  const data = fs.readFileSync(file);
  const messages = [];
  for (let at = 0; at + 4 <= data.length;) {
    const n = data.readUInt32BE(at);
    messages.push(data.subarray(at + 4, at + 4 + n));
    at += 4 + n;
  }
  return messages;
}
function readPpm(file) {
  const data = fs.readFileSync(file);
  const header = data.subarray(0, 32).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, `${file} is not a PPM`);
  return { width: +header[1], height: +header[2], rgb: data.subarray(header[0].length) };
}
function rgbOf(rgba) {
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}
function nativeTool(env, relative) {
  return process.env[env] || path.join(root, 'build/native', relative);
}

let tmp, server, wss, context, page, port;
const streams = {};
const pictures = {};
let playing = 'first';
let received = [];
const sockets = new Set();

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'liveviewer-test-'));
  execFileSync(path.join(root, 'tools/build-web.sh'), [webDir], { stdio: 'inherit' });
  const vgpview = nativeTool('LIVE_VGPVIEW', 'meeting/viewer/vgpview');
  const liverecord = nativeTool('LIVE_RECORD', 'meeting/liveviewer/decode/liverecord');
  if (!fs.existsSync(vgpview) || !fs.existsSync(liverecord)) {
    execFileSync(path.join(root, 'tools/build.sh'), ['native', 'vgpview', 'liverecord'],
      { stdio: 'inherit' });
  }
  // Small messages, so the picture arrives in many of them.
  const make = { first: ['--synthetic', '320x200', '--extras', '--message-size', '2048'],
                 second: ['--synthetic', '200x120', '--message-size', '4096'] };
  for (const [name, args] of Object.entries(make)) {
    const file = path.join(tmp, `${name}.vgp`);
    execFileSync(liverecord, [...args.slice(0, 2), file, ...args.slice(2)]);
    execFileSync(vgpview, [file, path.join(tmp, `${name}.ppm`)]);
    streams[name] = readStream(file);
    pictures[name] = readPpm(path.join(tmp, `${name}.ppm`));
  }

  server = http.createServer((req, res) => {
    const name = SERVED[new URL(req.url, 'http://x').pathname];
    if (!name) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(name)] });
    res.end(fs.readFileSync(path.join(webDir, name)));
  });
  wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    if (req.url !== '/vgp') {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.add(ws);
      ws.on('close', () => sockets.delete(ws));
      ws.on('message', (data, isBinary) => { if (isBinary) received.push(Buffer.from(data)); });
      for (const m of streams[playing]) ws.send(m);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;

  context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS,
    viewport: { width: 900, height: 560 },
  });
  page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.evaluate(() => window.liveViewer.ready);
});

after(async () => {
  await context?.close();
  for (const ws of sockets) ws.terminate();
  wss?.close();
  server?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

const state = () => page.evaluate(() => window.liveViewer.state());
async function waitForMessages(n) {
  await page.waitForFunction((count) => window.liveViewer.state().messages >= count, n);
  // The frame after the last message.
  await page.waitForFunction(() => performance.now() - window.liveViewer.lastDrawAt > 50);
}
async function pictureOnPage() {
  return page.evaluate(() => {
    const c = document.getElementById('picture');
    const canvas = Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    return { canvas, wasm: Array.from(window.liveViewer.pictureRGBA()),
             mask: Array.from(window.liveViewer.hostedMask()) };
  });
}
const hex = (b) => Buffer.from(b).toString('hex');
async function settle() {
  await page.waitForTimeout(150);
}

test('the canvas, the decoder and vgpview show the same picture', async () => {
  await waitForMessages(streams.first.length);
  const s = await state();
  assert.equal(s.refused, 0);
  assert.deepEqual([s.width, s.height, s.bpp], [320, 200, 24]);
  const { canvas, wasm, mask } = await pictureOnPage();
  assert.ok(Buffer.from(canvas).equals(Buffer.from(wasm)), 'canvas differs from the decoder');
  assert.ok(rgbOf(wasm).equals(pictures.first.rgb), 'decoder differs from vgpview');
  // The obscured (40,25 40x20) and not-shared (267,0 53x33) areas of the recording.
  assert.equal(mask[30 * 320 + 50], 0);
  assert.equal(mask[10 * 320 + 300], 0);
  assert.equal(mask[150 * 320 + 10], 1);
});

test('the pointer shape is drawn at its position minus the hot spot', async () => {
  const s = await state();
  assert.deepEqual(s.pointer, { x: 106, y: 66, visible: true, slot: 0, hotX: 1, hotY: 2 });
  const shown = await page.evaluate(() => {
    const picture = document.getElementById('picture').getBoundingClientRect();
    const paint = document.getElementById('pointerPaint');
    const r = paint.getBoundingClientRect();
    const px = (x, y) => Array.from(paint.getContext('2d').getImageData(x, y, 1, 1).data);
    return { hidden: paint.hidden, dx: r.left - picture.left, dy: r.top - picture.top,
             outline: px(0, 0), inside: px(1, 4), clear: px(20, 20) };
  });
  assert.equal(shown.hidden, false);
  assert.deepEqual([shown.dx, shown.dy], [106 - 1, 66 - 2]);
  assert.deepEqual(shown.outline, [0, 0, 0, 255]);
  assert.deepEqual(shown.inside, [255, 255, 255, 255]);
  assert.deepEqual(shown.clear, [0, 0, 0, 0]);
});

test('the task list shows the titles and marks the active task', async () => {
  const items = await page.$$eval('#tasks li',
    (lis) => lis.map((li) => [li.textContent, li.classList.contains('active')]));
  assert.deepEqual(items, [['Notepad - notes.txt', false], ['Caf\u00e9 prices \u20ac list', true],
    ['\u201cQuoted\u201d <b>&amp;', false]]);
  // Bringing one forward drives the host's desktop: not without control.
  received = [];
  await page.click('#tasks li:first-child');
  await settle();
  assert.deepEqual(received.map(hex), []);
});

test('no input goes out without control; with control keys and clicks do', async () => {
  received = [];
  await page.click('#picture', { position: { x: 10, y: 20 } });
  await page.keyboard.type('Ab\n');
  await settle();
  assert.deepEqual(received.map(hex), []);

  await page.click('#controlButton');
  await settle();
  assert.deepEqual(received.map(hex), ['4200']);
  assert.equal((await state()).inControl, true);
  assert.equal(await page.textContent('#control'), 'You have control');

  received = [];
  await page.keyboard.type('Ab\n');
  await settle();
  assert.deepEqual(received.map(hex), [
    '8800000000000041', '88000000c0000041',  // 'A' pressed, released
    '8800000000000062', '88000000c0000062',  // 'b'
    '880000010000000d', '88000001c000000d',  // Enter as a virtual key
  ]);

  // With control held the host wants the key itself, the modifier pressed around it.
  received = [];
  await page.keyboard.press('Control+c');
  await page.keyboard.press('Shift+ArrowLeft');
  await settle();
  assert.deepEqual(received.map(hex), [
    '8800000100000011', '8800000100000043', '88000001c0000043', '88000001c0000011',
    '8800000100000010', '8800000100000025', '88000001c0000025', '88000001c0000010',
  ]);

  received = [];
  await page.click('#picture', { position: { x: 10, y: 20 } });
  await settle();
  const clicks = received.map(hex).filter((h) => !h.startsWith('880000020800'));
  assert.deepEqual(clicks, ['880000029000000a0014', '880000021000000a0014']);
  assert.ok(received.every((b) => b[0] === 0x88 && b[3] === 2));

  received = [];
  await page.click('#tasks li:first-child');
  await settle();
  assert.deepEqual(received.map(hex).filter((h) => !h.startsWith('88')), ['87000000010010']);
});

test('when the local user takes control back the page stops sending', async () => {
  for (const ws of sockets) {
    ws.send(Buffer.from([0x46, 0]));
    ws.send(Buffer.from([0x43]));
  }
  await page.waitForFunction(() => !window.liveViewer.state().inControl);
  await page.waitForSelector('#notice', { state: 'visible' });
  assert.equal(await page.textContent('#control'), 'The host has control');
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'page.png') });
  received = [];
  await page.click('#picture', { position: { x: 30, y: 30 } });
  await page.keyboard.type('x');
  await settle();
  assert.deepEqual(received.map(hex), []);
});

test('a request refused because another viewer has control is shown, and nothing goes out', async () => {
  for (const ws of sockets) ws.send(Buffer.from([0x41, 0]));
  await page.waitForFunction(() => window.liveViewer.state().remoteControlPermitted);
  received = [];
  await page.click('#controlButton');
  await settle();
  assert.deepEqual(received.map(hex), ['4200']);
  // The relay answers: another viewer was quicker.
  for (const ws of sockets) {
    ws.send(Buffer.from([0x46, 1]));
    ws.send(Buffer.from([0x41, 1]));
  }
  // The pair arrives as two messages and the page repaints on its next frame: wait for the
  // refusal to be shown, not just for the decoder to drop control.
  await page.waitForFunction(() => !window.liveViewer.state().inControl &&
    document.getElementById('notice').textContent.startsWith('Another viewer has control'));
  assert.equal(await page.textContent('#control'), 'Another viewer has control');
  assert.equal(await page.textContent('#permission'), 'Remote control permitted');
  assert.equal(await page.textContent('#notice'), 'Another viewer has control: your request was refused.');
  assert.equal(await page.isDisabled('#controlButton'), true);
  await page.screenshot({ path: path.join(shots, 'page-refused.png') });
  received = [];
  await page.click('#picture', { position: { x: 30, y: 30 }, force: true });
  await page.keyboard.type('x');
  await settle();
  assert.deepEqual(received.map(hex), []);
  // It gave control back: this page may take it again.
  for (const ws of sockets) {
    ws.send(Buffer.from([0x46, 0]));
    ws.send(Buffer.from([0x41, 0]));
  }
  await page.waitForFunction(() => document.getElementById('control').textContent === 'The host has control' &&
    !document.getElementById('controlButton').disabled);
});

test('a reconnect after the server drops the socket starts the picture afresh', async () => {
  playing = 'second';
  for (const ws of sockets) ws.terminate();
  await page.waitForFunction(() => document.getElementById('connection').textContent === 'disconnected');
  await page.waitForFunction((n) => {
    const s = window.liveViewer.state();
    return s.connected && s.messages >= n;
  }, streams.second.length, { timeout: 10000 });
  await page.waitForFunction(() => performance.now() - window.liveViewer.lastDrawAt > 50);
  const s = await state();
  assert.deepEqual([s.width, s.height, s.refused], [200, 120, 0]);
  assert.deepEqual(s.tasks, []);
  assert.equal(s.pointer.visible, false);
  assert.equal(s.remoteControlPermitted, false);
  const { canvas, wasm } = await pictureOnPage();
  assert.ok(Buffer.from(canvas).equals(Buffer.from(wasm)), 'canvas differs from the decoder');
  assert.ok(rgbOf(wasm).equals(pictures.second.rgb), 'decoder differs from vgpview');
});

test('on a dense display one picture pixel stays one device pixel', async () => {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride',
    { width: 900, height: 560, deviceScaleFactor: 2, mobile: false });
  try {
    await page.waitForFunction(() => {
      const picture = document.getElementById('picture');
      return picture.width > 0 && picture.style.width === `${picture.width / 2}px`;
    });
    // The picture's pixel (40, 60) lies at CSS (20, 30) from its corner; with control its click
    // is sent in picture pixels.
    for (const ws of sockets) ws.send(Buffer.from([0x41, 0]));
    await page.waitForFunction(() => window.liveViewer.state().remoteControlPermitted);
    assert.equal(await page.evaluate(() => window.liveViewer.takeControl()), true);
    received = [];
    await page.click('#picture', { position: { x: 20.25, y: 30.25 } });
    await settle();
    const clicks = received.map(hex).filter((h) => !h.startsWith('880000020800'));
    assert.deepEqual(clicks, ['8800000290000028003c', '8800000210000028003c']);
  } finally {
    await cdp.send('Emulation.clearDeviceMetricsOverride');
    await cdp.detach();
  }
});

test('broken frames are refused and change nothing', async () => {
  const before = await pictureOnPage();
  const s0 = await state();
  const broken = [Buffer.alloc(0), Buffer.alloc(40000, 2), Buffer.from([0x0c, 2, 0, 30]),
    Buffer.from([0x45, 0, 5]), Buffer.from([0x88, 0, 0, 2, 8, 0, 0, 1, 0, 1])];
  for (const ws of sockets) for (const m of broken) ws.send(m);
  await page.waitForFunction((n) => window.liveViewer.state().messages >= n,
    s0.messages + broken.length);
  const s = await state();
  assert.equal(s.refused, s0.refused + broken.length);
  const after = await pictureOnPage();
  assert.ok(Buffer.from(after.canvas).equals(Buffer.from(before.canvas)));
  assert.ok(Buffer.from(after.wasm).equals(Buffer.from(before.wasm)));
  // Hosting stops: the page says so instead of showing a picture.
  for (const ws of sockets) ws.send(Buffer.from([0x01, 0, 0, 0, 0, 24]));
  await page.waitForFunction(() => document.getElementById('stage').hidden);
  assert.equal(await page.textContent('#empty'), 'The host is not sharing');
});
