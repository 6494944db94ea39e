// From a change on the host's screen to the page's canvas showing it: the client types a few
// characters into shared notepad and notes the wall-clock moment; the page notes the moment its
// picture (drawn to the canvas in the same animation frame) differs from before in more pixels
// than notepad's blinking caret covers. Prints median and 95th percentile over the runs.
// Run inside a Wine session with the page built: node tools/browser/live-latency-bench.mjs [runs]
import { LiveClient, launchBrowser, openPage, sleep } from './live_session.mjs';

const runs = Number(process.argv[2] || 30);
const kChangedPixels = 120;  // a few typed characters; the caret alone is about 14

const client = new LiveClient();
let browser;
try {
  const url = await client.start();
  browser = await launchBrowser();
  const page = await openPage(browser, url);
  await page.waitForFunction(() => window.liveViewer.state().width > 0, null, { timeout: 20000 });
  await sleep(2000);
  const latencies = [];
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
        if (changed > threshold) return resolve(performance.timeOrigin + performance.now());
        if (performance.now() - started > 5000) return resolve(null);
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }), kChangedPixels);
    await sleep(50);
    const from = client.log().length;
    client.command(`type WWWWWW${i % 10}`);
    const typed = await client.waitFor(/typed \d+ characters into the application from ([\d.]+) ms/, { from });
    const shownAt = await seen;
    if (shownAt === null) {
      console.log(`run ${i}: the page did not show the change within 5 s`);
      continue;
    }
    latencies.push(shownAt - Number(typed[1]));
    if (i % 5 === 4) client.command('type \\n');
    await sleep(300 + Math.random() * 200);  // land at different points of the engine's tick
  }
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  console.log(`change on the host's screen -> page canvas, ${latencies.length} runs:`);
  console.log(`  median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, min ${latencies[0].toFixed(1)} ms, max ${latencies[latencies.length - 1].toFixed(1)} ms`);
  console.log('  goal: within 2 engine ticks (80 ms each while the picture changes) + 20 ms = 180 ms');
} finally {
  if (browser) await browser.cleanup();
  await client.stop();
}
