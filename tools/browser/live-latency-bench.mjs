// From a change on the host's screen to the page's canvas showing it: the client types a few
// characters into shared notepad and notes the wall-clock moment; the page's canvas is read every
// animation frame over notepad's rectangle, and the moment it differs from before in more pixels
// than notepad's blinking caret covers is when the page showed it. Prints median and 95th
// percentile over the runs, split along the way of the screen-data message that showed it (the
// last to arrive at the page before it did):
//   engine       the change -> that message at a bare WebSocket client of the relay (a native
//                viewer; the relay's hand-over is a fraction of a millisecond of this), and the
//                engine's first screen-data message after the change there;
//   relay->page  that message at the bare client -> the same message at the page (the browser's
//                socket and its delivery to the page's script);
//   page         the message at the page -> the canvas showing it (decoding, painting, the frame).
// Beside it, in the same browser and for the same typed change from the same moment, noVNC in
// front of x11vnc serving the same display: noVNC's canvas is read every animation frame and
// watched the same way, and the ratio of the two is printed.
// With --decode STREAM the decoder's benchmark (decode-bench.mjs) opens in the same browser at the
// same time as the two pages, and runs on the recorded stream once the runs are done.
// Run inside a Wine session with the page built:
//   node tools/browser/live-latency-bench.mjs [runs] [--decode STREAM [--decode-seconds N]]
import path from 'node:path';
import { LiveClient, launchBrowser, openPage, pagePicture, hostedBounds, rawPage, sleep } from './live_client.mjs';
import { startNoVNC } from './novnc_server.mjs';
import { openDecodeBench } from './decode-bench.mjs';

const options = { runs: 30, decode: null, decodeSeconds: 5 };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a === '--decode') options.decode = path.resolve(process.argv[++i]);
  else if (a === '--decode-seconds') options.decodeSeconds = Number(process.argv[++i]);
  else options.runs = Number(a);
}
const runs = options.runs;
const kChangedPixels = 120;  // a few typed characters; the caret alone is about 14

const client = new LiveClient();
let browser, novnc, native;
try {
  const url = await client.start();
  novnc = await startNoVNC({ work: client.work });
  browser = await launchBrowser();
  // Every message's arrival time at the live page, taken as its socket delivers it, with a key
  // that finds the same message at the bare client: its length and a few of its bytes.
  const messageKey = (bytes) => {
    let key = `${bytes.length}`;
    for (let i = 0; i < bytes.length; i += Math.max(1, bytes.length >> 5)) key += `.${bytes[i]}`;
    return key;
  };
  await browser.addInitScript(([liveOrigin, keySource]) => {
    if (location.origin !== liveOrigin) return;
    const keyOf = eval(keySource);
    window.__arrivals = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => {
          const bytes = e.data instanceof ArrayBuffer ? new Uint8Array(e.data) : new Uint8Array(0);
          window.__arrivals.push([performance.timeOrigin + performance.now(), bytes.length ? bytes[0] : -1, keyOf(bytes)]);
          if (window.__arrivals.length > 20000) window.__arrivals.splice(0, 10000);
        });
      }
    };
  }, [new URL(url).origin, messageKey.toString()]);
  // The native viewer: a bare WebSocket client of the relay, in this process, noting each
  // screen-data message as it arrives.
  native = await rawPage(url);
  const nativeArrivals = [];
  native.ws.on('message', (m) => {
    if (m[0] === 2) nativeArrivals.push([performance.timeOrigin + performance.now(), messageKey(m)]);
    if (nativeArrivals.length > 20000) nativeArrivals.splice(0, 10000);
  });
  // Every page in this one browser, all open together. noVNC in a window of its own: a second tab
  // in the live page's window would be a background tab, its animation frames and socket work
  // held back (though it says it is visible).
  const page = await openPage(browser, url);
  const cdp = await browser.newCDPSession(page);
  const [vncPage] = await Promise.all([browser.waitForEvent('page'),
    cdp.send('Target.createTarget', { url: novnc.url, newWindow: true }),
    page.waitForFunction(() => window.liveViewer.state().width > 0, null, { timeout: 20000 })]);
  // Its window comes after noVNC's: each waits for the browser's next new page.
  const decodeBench = options.decode ? await openDecodeBench(browser, options.decode, { beside: page }) : null;
  vncPage.on('pageerror', (e) => console.log(`noVNC page: ${e}`));
  await vncPage.waitForFunction(() => window.novnc && window.novnc.state().width > 0, null, { timeout: 20000 });
  await sleep(2000);
  // noVNC shows the whole display at its own size, the live page's picture is the display's
  // size too with the shared windows in place: noVNC's canvas is read over notepad's rectangle.
  const livePicture = await pagePicture(page);
  const vncSize = await vncPage.evaluate(() => window.novnc.state());
  if (vncSize.width !== livePicture.width || vncSize.height !== livePicture.height) {
    throw new Error(`noVNC shows ${vncSize.width}x${vncSize.height}, the live page ${livePicture.width}x${livePicture.height}`);
  }
  const b = hostedBounds(livePicture);
  const notepad = { x: b.left, y: b.top, width: b.right - b.left + 1, height: b.bottom - b.top + 1 };
  if (!(notepad.width > 0 && notepad.height > 0)) throw new Error('the live page shows no shared window');
  // Both pages draw at the display's rate.
  for (const [name, p] of [['live page', page], ['noVNC page', vncPage]]) {
    const interval = await p.evaluate(() => new Promise((resolve) => {
      const times = [];
      const frame = (t) => {
        times.push(t);
        if (times.length < 31) requestAnimationFrame(frame);
        else resolve((times[30] - times[0]) / 30);
      };
      requestAnimationFrame(frame);
    }));
    if (interval > 25) throw new Error(`the ${name} gets an animation frame every ${interval.toFixed(1)} ms`);
  }
  // A page watches its canvas every animation frame for the change; the live page also names the
  // arrival of the last screen-data message before it.
  const watch = (p, source) => p.evaluate(([threshold, source, area]) => new Promise((resolve) => {
    const picture = source === 'live' ? () => window.liveViewer.canvasRGBA(area) : () => window.novnc.pictureRGBA(area);
    const base = picture().slice();
    const started = performance.now();
    const check = () => {
      const now = picture();
      let changed = 0;
      if (now.length === base.length) {
        for (let j = 0; j < now.length && changed <= threshold; j += 4) {
          if (now[j] !== base[j] || now[j + 1] !== base[j + 1] || now[j + 2] !== base[j + 2]) ++changed;
        }
      }
      if (changed > threshold) {
        const shown = performance.timeOrigin + performance.now();
        const arrived = (window.__arrivals || []).filter(([t, type]) => type === 2 && t <= shown).pop();
        return resolve({ shown, arrived: arrived ? arrived[0] : shown, key: arrived ? arrived[2] : null });
      }
      if (performance.now() - started > 5000) return resolve(null);
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }), [kChangedPixels, source, notepad]);
  const latencies = [], enginePart = [], pagePart = [], vncLatencies = [];
  const nativeFirst = [], nativeShowing = [], relayToPage = [];
  for (let i = 0; i < runs; ++i) {
    const seen = watch(page, 'live'), vncSeen = watch(vncPage, 'novnc');
    await sleep(50);
    const from = client.log().length;
    client.command(`type WWWWWW${i % 10}`);
    const typed = await client.waitFor(/typed \d+ characters into the application from ([\d.]+) ms/, { from });
    const typedAt = Number(typed[1]);
    const [result, vncResult] = await Promise.all([seen, vncSeen]);
    if (result === null) {
      console.log(`run ${i}: the page did not show the change within 5 s`);
    } else {
      latencies.push(result.shown - typedAt);
      enginePart.push(result.arrived - typedAt);
      pagePart.push(result.shown - result.arrived);
      const after = nativeArrivals.filter(([t]) => t >= typedAt);
      if (after.length) nativeFirst.push(after[0][0] - typedAt);
      const same = after.find(([, key]) => key === result.key);
      if (same) {
        nativeShowing.push(same[0] - typedAt);
        relayToPage.push(result.arrived - same[0]);
      }
    }
    if (vncResult === null) console.log(`run ${i}: noVNC did not show the change within 5 s`);
    else vncLatencies.push(vncResult.shown - typedAt);
    if (i % 5 === 4) client.command('type \\n');
    await sleep(300 + Math.random() * 200);  // land at different points of the engine's tick
  }
  const shots = [path.join(client.work, 'live-page.png'), path.join(client.work, 'novnc-page.png')];
  await page.screenshot({ path: shots[0] });
  await vncPage.screenshot({ path: shots[1] });
  const at = (values, q) => {
    const v = [...values].sort((a, b) => a - b);
    return v[Math.min(v.length - 1, Math.floor(q * v.length))];
  };
  const figures = (v) => v.length === 0 ? 'no runs' :
    `median ${at(v, 0.5).toFixed(1)} ms, p95 ${at(v, 0.95).toFixed(1)} ms, ` +
    `min ${at(v, 0).toFixed(1)} ms, max ${at(v, 1).toFixed(1)} ms`;
  console.log(`change on the host's screen -> page canvas, ${latencies.length} runs:`);
  console.log(`  whole:                            ${figures(latencies)}`);
  console.log(`  change -> message at the page:    ${figures(enginePart)}`);
  console.log(`  message at the page -> canvas:    ${figures(pagePart)}`);
  console.log(`  engine: change -> first screen data at a native viewer:      ${figures(nativeFirst)}`);
  console.log(`  engine: change -> the message that showed it, native viewer: ${figures(nativeShowing)} (${nativeShowing.length} found)`);
  console.log(`  relay -> page: that message at the native viewer -> at the page: ${figures(relayToPage)}`);
  console.log('  goal: within 2 engine ticks (80 ms each while the picture changes) + 20 ms = 180 ms');
  console.log(`the same change -> noVNC's canvas (x11vnc on the same display, same browser; read over ` +
    `notepad at ${notepad.x},${notepad.y} ${notepad.width}x${notepad.height}), ${vncLatencies.length} runs:`);
  console.log(`  whole:                            ${figures(vncLatencies)}`);
  if (latencies.length && vncLatencies.length) {
    const ratio = (q) => (at(latencies, q) / at(vncLatencies, q)).toFixed(2);
    console.log(`live page / noVNC: median ${ratio(0.5)}, p95 ${ratio(0.95)}`);
  }
  console.log(`the two pages after the runs: ${shots.join(', ')}`);
  if (decodeBench) {
    console.log('== decoding a recorded stream in the page (the same browser)');
    await decodeBench.run(options.decodeSeconds);
    await decodeBench.close();
  }
} finally {
  if (browser) await browser.cleanup();
  native?.ws.terminate();
  if (novnc) await novnc.stop();
  await client.stop();
}
