// From a change on the host's screen to the page's canvas showing it: the client types a few
// characters into shared notepad and notes the wall-clock moment; the page notes the moment its
// picture (drawn to the canvas in the same animation frame) differs from before in more pixels
// than notepad's blinking caret covers. Prints median and 95th percentile over the runs, and
// splits them at the arrival of the last screen-data message before the page showed the change:
// the engine's part (finding, grabbing, packing; its scanner samples lines, so a small change can
// take a few ticks to be found) and the page's part (relay hand-over is in the first; decoding
// and drawing in the second).
// Run inside a Wine session with the page built: node tools/browser/live-latency-bench.mjs [runs]
import { LiveClient, launchBrowser, openPage, sleep } from './live_client.mjs';

const runs = Number(process.argv[2] || 30);
const kChangedPixels = 120;  // a few typed characters; the caret alone is about 14

const client = new LiveClient();
let browser;
try {
  const url = await client.start();
  browser = await launchBrowser();
  // Every message's arrival time, taken as the page's socket delivers it.
  await browser.addInitScript(() => {
    window.__arrivals = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => {
          const type = e.data instanceof ArrayBuffer ? new Uint8Array(e.data)[0] : -1;
          window.__arrivals.push([performance.timeOrigin + performance.now(), type]);
          if (window.__arrivals.length > 20000) window.__arrivals.splice(0, 10000);
        });
      }
    };
  });
  const page = await openPage(browser, url);
  await page.waitForFunction(() => window.liveViewer.state().width > 0, null, { timeout: 20000 });
  await sleep(2000);
  const latencies = [], enginePart = [], pagePart = [];
  for (let i = 0; i < runs; ++i) {
    // The page watches every animation frame for the change.
    const seen = page.evaluate((threshold) => new Promise((resolve) => {
      const v = window.liveViewer;
      const base = v.pictureRGBA().slice();
      const started = performance.now();
      const check = () => {
        const now = v.pictureRGBA();
        let changed = 0;
        if (now.length === base.length) {
          for (let j = 0; j < now.length && changed <= threshold; j += 4) {
            if (now[j] !== base[j] || now[j + 1] !== base[j + 1] || now[j + 2] !== base[j + 2]) ++changed;
          }
        }
        if (changed > threshold) {
          const shown = performance.timeOrigin + performance.now();
          const arrived = window.__arrivals.filter(([t, type]) => type === 2 && t <= shown).pop();
          return resolve({ shown, arrived: arrived ? arrived[0] : shown });
        }
        if (performance.now() - started > 5000) return resolve(null);
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }), kChangedPixels);
    await sleep(50);
    const from = client.log().length;
    client.command(`type WWWWWW${i % 10}`);
    const typed = await client.waitFor(/typed \d+ characters into the application from ([\d.]+) ms/, { from });
    const result = await seen;
    if (result === null) {
      console.log(`run ${i}: the page did not show the change within 5 s`);
      continue;
    }
    const typedAt = Number(typed[1]);
    latencies.push(result.shown - typedAt);
    enginePart.push(result.arrived - typedAt);
    pagePart.push(result.shown - result.arrived);
    if (i % 5 === 4) client.command('type \\n');
    await sleep(300 + Math.random() * 200);  // land at different points of the engine's tick
  }
  const figures = (values) => {
    const v = [...values].sort((a, b) => a - b);
    const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))].toFixed(1);
    return `median ${at(0.5)} ms, p95 ${at(0.95)} ms, min ${at(0)} ms, max ${at(1)} ms`;
  };
  console.log(`change on the host's screen -> page canvas, ${latencies.length} runs:`);
  console.log(`  whole:                            ${figures(latencies)}`);
  console.log(`  change -> message at the page:    ${figures(enginePart)}`);
  console.log(`  message at the page -> canvas:    ${figures(pagePart)}`);
  console.log('  goal: within 2 engine ticks (80 ms each while the picture changes) + 20 ms = 180 ms');
} finally {
  if (browser) await browser.cleanup();
  await client.stop();
}
