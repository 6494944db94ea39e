// The live benchmark's server for noVNC: what it serves and refuses, and its bridge from the
// page's WebSocket to an RFB port (here a TCP echo server standing in for x11vnc).
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import WebSocket from 'ws';
import { serve, servedFile } from './novnc_server.mjs';

let echo, server, origin;
before(async () => {
  echo = net.createServer((socket) => socket.pipe(socket));
  await new Promise((resolve) => echo.listen(0, '127.0.0.1', resolve));
  server = await serve(echo.address().port);
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => {
  server.close();
  echo.close();
});

const open = (headers) => new Promise((resolve) => {
  const ws = new WebSocket(`${origin.replace('http', 'ws')}/websockify`, { headers });
  ws.on('open', () => resolve({ ws }));
  ws.on('unexpected-response', (req, res) => resolve({ status: res.statusCode }));
  ws.on('error', (error) => resolve({ error }));
});

test('serves the page and noVNC modules, nothing else', async () => {
  for (const [url, status] of [['/', 200], ['/core/rfb.js', 200], ['/vendor/pako/lib/zlib/inflate.js', 200],
    ['/core/rfb.js?x=1', 200], ['/core/nothing.js', 404], ['/package.json', 404], ['/novnc_server.mjs', 404]]) {
    const res = await fetch(origin + url);
    assert.equal(res.status, status, url);
    if (status === 200) assert.match(res.headers.get('content-type'), url === '/' ? /text\/html/ : /text\/javascript/);
  }
  assert.equal((await fetch(origin + '/', { method: 'POST' })).status, 404);
  // Paths as they reach the server, whatever a browser would have made of them.
  for (const p of ['/core/../package.json', '/core/a/../../../x.js', '/vendor/./x.js', '/core//x.js',
    '/core/%2e%2e/x.js', '/core/x.json', '/app/ui.js', '/core\\..\\x.js']) {
    assert.equal(servedFile(p), null, p);
  }
});

test('forwards binary frames both ways, refuses other origins and text frames', async () => {
  const { ws } = await open({ Origin: origin });
  const bytes = Buffer.from([0, 1, 2, 250, 251, 252]);
  const back = new Promise((resolve) => ws.once('message', resolve));
  ws.send(bytes);
  assert.deepEqual(Buffer.from(await back), bytes);

  const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
  ws.send('text');
  assert.equal(await closed, 1003);

  assert.equal((await open({ Origin: 'http://127.0.0.1:1' })).status, 401);
  assert.equal((await open({})).status, 401);
});
