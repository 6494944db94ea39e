// noVNC in front of x11vnc, the yardstick of the live viewer's benchmark: x11vnc serves the X
// display on loopback, and a small server of ours serves noVNC's page and modules and bridges the
// page's WebSocket to x11vnc's RFB port, as websockify would (binary frames both ways).
//
//   node tools/browser/novnc_server.mjs --vnc-port N   serves until stdin closes; prints the
//                                                      page's address on its first line
// From a script: startNoVNC({ work }) starts x11vnc on $DISPLAY and this server as a process of
// its own (the bridge's forwarding is not held up by the caller's work) and returns the page's
// address and stop().
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const here = path.dirname(fileURLToPath(import.meta.url));
const novncDir = path.join(here, 'node_modules/@novnc/novnc');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' };
// RFB messages from a view-only client are tens of bytes; this bounds what one frame may hold.
const kMaxClientFrame = 64 * 1024;

// The file a request path names: the page, or a module under noVNC's core/ or vendor/; null for
// anything else (including paths that would leave those folders).
export function servedFile(requestPath) {
  if (requestPath === '/') return path.join(here, 'novnc_page.html');
  const m = requestPath.match(/^\/(core|vendor)\/([\w./-]+\.js)$/);
  if (!m || m[2].split('/').some((part) => part === '' || part === '.' || part === '..')) return null;
  return path.join(novncDir, m[1], m[2]);
}

// Serves the page and bridges /websockify to the RFB port; resolves to the listening server.
export async function serve(vncPort) {
  const server = http.createServer((req, res) => {
    const file = req.method === 'GET' ? servedFile(new URL(req.url, 'http://x').pathname) : null;
    fs.readFile(file || '', (error, data) => {
      if (!file || error) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)], 'Cache-Control': 'no-store' });
      res.end(data);
    });
  });
  // Only the page this server gave out may connect: another page in the same browser may not.
  const wss = new WebSocketServer({
    server, path: '/websockify', maxPayload: kMaxClientFrame,
    verifyClient: ({ origin }) => origin === `http://127.0.0.1:${server.address().port}`,
  });
  wss.on('connection', (ws) => bridge(ws, vncPort));
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return server;
}

// Forwards binary frames from the page to the RFB port and the port's bytes to the page, each as
// it comes; either side closing closes the other.
export function bridge(ws, vncPort) {
  const tcp = net.connect({ host: '127.0.0.1', port: vncPort });
  tcp.setNoDelay(true);
  const pending = [];
  tcp.on('connect', () => {
    for (const data of pending.splice(0)) tcp.write(data);
  });
  tcp.on('data', (data) => ws.send(data, { binary: true }));
  ws.on('message', (data, isBinary) => {
    if (!isBinary) {
      ws.close(1003, 'binary frames only');
      return;
    }
    if (tcp.connecting) pending.push(data);
    else tcp.write(data);
  });
  const end = () => {
    tcp.destroy();
    if (ws.readyState === ws.OPEN || ws.readyState === ws.CONNECTING) ws.close();
  };
  tcp.on('close', end);
  tcp.on('error', end);
  ws.on('close', end);
  ws.on('error', end);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const open = await new Promise((resolve) => {
      const s = net.connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (open) return;
    if (Date.now() > end) throw new Error(`nothing listens on port ${port}`);
    await sleep(100);
  }
}

// Starts x11vnc on $DISPLAY (loopback only, no password, shared, x11vnc's own polling) and the
// page's server; logs go to `work`.
export async function startNoVNC({ work }) {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set');
  const vncPort = await freePort();
  const x11vncLog = path.join(work, 'x11vnc.log');
  const log = fs.openSync(x11vncLog, 'w');
  const x11vnc = spawn('x11vnc', ['-display', process.env.DISPLAY, '-localhost', '-nopw', '-forever',
    '-shared', '-rfbport', String(vncPort)], { stdio: ['ignore', log, log] });
  fs.closeSync(log);
  const children = [x11vnc];
  const stop = async () => {
    for (const child of children) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
  };
  try {
    await waitForPort(vncPort, 15000).catch(() => {
      throw new Error(`x11vnc does not listen (see ${x11vncLog})`);
    });
    const server = spawn(process.execPath, [fileURLToPath(import.meta.url), '--vnc-port', String(vncPort)],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    children.push(server);
    const url = await new Promise((resolve, reject) => {
      let out = '';
      server.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/^novnc page: (http:\/\/127\.0\.0\.1:\d+\/)\n/);
        if (m) resolve(m[1]);
      });
      server.once('exit', (code) => reject(new Error(`the noVNC server ended (${code})`)));
    });
    return { url, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const i = process.argv.indexOf('--vnc-port');
  const vncPort = i > 0 ? Number(process.argv[i + 1]) : NaN;
  if (!Number.isInteger(vncPort) || vncPort <= 0 || vncPort > 65535) {
    console.error('usage: novnc_server.mjs --vnc-port N');
    process.exit(2);
  }
  const server = await serve(vncPort);
  console.log(`novnc page: http://127.0.0.1:${server.address().port}/`);
  // Ends with its parent.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
