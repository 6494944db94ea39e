// The main job's client with live viewers, run under Wine for the browser tests and benchmarks:
// starts it, reads its log, sends it commands, and reads the X display and the viewer stand-in's
// picture for comparison with a page.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = process.env.LIVE_BUILD || path.join(root, 'build/x64');

// A Unix path as Wine's Z: drive shows it.
export const windowsPath = (p) => 'Z:' + path.resolve(p).replace(/\//g, '\\');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class LiveClient {
  constructor(options = {}) {
    this.work = fs.mkdtempSync(path.join(build, 'live-'));
    this.logPath = path.join(this.work, 'client.log');
    const args = [
      path.join(root, 'tools/wine-exec'), path.join(build, 'wineprefix'), 'hostbridge_client.exe',
      '--seconds', String(options.seconds || 300), '--live', '0',
      '--web', windowsPath(process.env.LIVE_WEB || path.join(root, 'build/web')),
      '--no-script', '--commands', ...(options.args || []),
    ];
    const log = fs.openSync(this.logPath, 'w');
    // Output goes to a file: Wine's background services would hold a pipe open.
    this.child = spawn('bash', args, { cwd: path.join(build, 'bin'), stdio: ['pipe', log, log] });
    fs.closeSync(log);
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  log() { return fs.readFileSync(this.logPath, 'utf8'); }

  // Waits for a log line matching re after `from` characters of the log; returns the match.
  async waitFor(re, { timeout = 30000, from = 0 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const m = this.log().slice(from).match(re);
      if (m) return m;
      if (Date.now() > end) throw new Error(`no "${re}" in the client's log:\n${this.log().slice(-3000)}`);
      await sleep(50);
    }
  }

  async start() {
    const m = await this.waitFor(/live viewer: (http:\/\/127\.0\.0\.1:\d+\/)/, { timeout: 60000 });
    this.url = m[1];
    await this.waitFor(/sharing /, { timeout: 30000 });
    return this.url;
  }

  command(line) { this.child.stdin.write(line + '\n'); }

  // Sends a command and waits for its answer line.
  async ask(line, re) {
    const from = this.log().length;
    this.command(line);
    return this.waitFor(re, { from });
  }

  async notepadText() { return (await this.ask('text', /notepad text: ([^\r\n]*)\r?\n/))[1]; }
  async foreground() { return (await this.ask('foreground', /foreground: ([^\r\n]*)\r?\n/))[1]; }

  // The viewer stand-in's picture (the client's own viewer, fed every message).
  async standInPicture() {
    const file = path.join(this.work, `standin-${Date.now()}.ppm`);
    const m = await this.ask(`picture ${windowsPath(file)}`, /picture: (\d+)x(\d+), (\d+) hosted pixels, written/);
    return { ...readPPM(fs.readFileSync(file)), hosted: Number(m[3]) };
  }

  async stop() {
    if (this.child.exitCode === null) {
      this.command('quit');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 20000);
      await this.exited;
      clearTimeout(timer);
    }
  }
}

export function readPPM(data) {
  const header = data.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('not a binary PPM');
  const width = Number(header[1]), height = Number(header[2]);
  return { width, height, rgb: data.subarray(header[0].length, header[0].length + width * height * 3) };
}

// The whole X display, as xwd dumps it (ZPixmap of 24 or 32 bits per pixel), as RGB.
export function screenRGB() {
  const data = execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 64 << 20 });
  const u32 = (i) => data.readUInt32BE(i * 4);
  const headerSize = u32(0), width = u32(4), height = u32(5), byteOrder = u32(7);
  const bitsPerPixel = u32(11), bytesPerLine = u32(12), ncolors = u32(19);
  const masks = [u32(13 + 1), u32(14 + 1), u32(15 + 1)];
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd gave ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  const shift = (mask) => Math.log2(mask & -mask);
  const offset = headerSize + ncolors * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = offset + y * bytesPerLine + x * bytes;
      const v = byteOrder === 0 ? data.readUIntLE(at, bytes) : data.readUIntBE(at, bytes);
      const o = (y * width + x) * 3;
      for (let c = 0; c < 3; ++c) rgb[o + c] = (v & masks[c]) >>> shift(masks[c]);
    }
  }
  return { width, height, rgb };
}

export async function launchBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(build, 'chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 1000 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.cleanup = async () => {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return context;
}

// Opens the page and waits until its decoder is loaded and its socket open.
export async function openPage(context, url) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => window.liveViewer && window.liveViewer.ready);
  await page.evaluate(() => window.liveViewer.ready);
  return page;
}

// The page's decoded picture (RGBA) and hosted mask, moved as base64.
export async function pagePicture(page) {
  const r = await page.evaluate(() => {
    const b64 = (u8) => {
      let s = '';
      for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const v = window.liveViewer, st = v.state();
    return { width: st.width, height: st.height, rgba: b64(v.pictureRGBA()), mask: b64(v.hostedMask()),
      canvas: v.canvasRGBA ? b64(v.canvasRGBA()) : null };
  });
  return {
    width: r.width, height: r.height,
    rgba: Buffer.from(r.rgba, 'base64'), mask: Buffer.from(r.mask, 'base64'),
    canvas: r.canvas ? Buffer.from(r.canvas, 'base64') : null,
  };
}

// Hosted pixels of the page's picture that differ from an RGB picture.
export function differingHosted(pagePic, other) {
  let hosted = 0, differing = 0;
  for (let i = 0; i < pagePic.width * pagePic.height; ++i) {
    if (!pagePic.mask[i]) continue;
    ++hosted;
    if (pagePic.rgba[i * 4] !== other.rgb[i * 3] || pagePic.rgba[i * 4 + 1] !== other.rgb[i * 3 + 1] ||
        pagePic.rgba[i * 4 + 2] !== other.rgb[i * 3 + 2]) ++differing;
  }
  return { hosted, differing };
}

// The smallest rectangle holding every hosted pixel.
export function hostedBounds(pic) {
  let left = pic.width, top = pic.height, right = -1, bottom = -1;
  for (let y = 0; y < pic.height; ++y) {
    for (let x = 0; x < pic.width; ++x) {
      if (!pic.mask[y * pic.width + x]) continue;
      left = Math.min(left, x); right = Math.max(right, x);
      top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  return { left, top, right, bottom };
}

// A page of our own over a bare WebSocket, as a hostile or hurried program would be one: it sends
// whatever it likes and records what the relay tells it about remote control.
export async function rawPage(url) {
  const ws = new WebSocket(url.replace('http:', 'ws:') + 'vgp', { origin: new URL(url).origin });
  const raw = { ws, received: 0, remoteHasControl: null, mayTakeControl: null };
  ws.on('message', (m) => {
    ++raw.received;
    if (m.length === 2 && m[0] === 0x46) raw.remoteHasControl = m[1] === 1;
    if (m.length === 2 && m[0] === 0x41) raw.mayTakeControl = m[1] === 0;
  });
  raw.send = (bytes) => ws.send(Buffer.from(bytes));
  raw.closed = new Promise((resolve) => ws.on('close', resolve));
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  return raw;
}

// VGP_Input messages: a character pressed or released, a mouse event at a screen point.
export const vgp = {
  take: [0x42, 0],
  giveBack: [0x42, 1],
  character: (ch, release = false) => [0x88, 0, 0, 0, release ? 0xc0 : 0, 0, 0, ch.charCodeAt(0)],
  mouse: (flags, x, y) => [0x88, 0, 0, 2, flags, 0, x >> 8, x & 0xff, y >> 8, y & 0xff],
};

export { sleep };
