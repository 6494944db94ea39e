// The live viewer end to end: the real engine under Wine shares notepad, the relay serves the
// page, headless Chromium shows it. Run inside a Wine session (tools/wine-session.sh) with the
// page built (tools/build-web.sh): node --test tools/browser/live.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import WebSocket from 'ws';
import {
  LiveClient, launchBrowser, openPage, pagePicture, differingHosted, hostedBounds, screenRGB,
  rawPage, vgp, sleep, root,
} from './live_client.mjs';

// Notepad's caret blinks: between two readings it may have been drawn or not. Its pixels are
// the only ones allowed to differ between a page and another picture taken a moment apart.
const kCaretPixels = 40;

// Compares until equal, or until the attempts run out (then the closest is returned).
async function closest(compare, attempts = 6) {
  let best;
  for (let i = 0; i < attempts; ++i) {
    const r = await compare();
    if (!best || r.differing < best.differing) best = r;
    if (r.differing === 0) break;
    await sleep(300);
  }
  return best;
}

// What the page says about remote control, as shown in its status line.
const NOBODY = 'The host has control';
const MINE = 'You have control';
const ANOTHER = 'Another viewer has control';
const shownControl = (p) => p.evaluate(() => document.getElementById('control').textContent);
// A page draws its status when the browser gives it frames, which a page behind others does not
// get: the page is brought to the front first.
async function waitForControl(p, text) {
  await p.bringToFront();
  await p.waitForFunction((t) => document.getElementById('control').textContent === t, text,
    { timeout: 10000, polling: 50 }).catch(async () => {
    throw new Error(`the page says "${await shownControl(p)}", not "${text}"`);
  });
}
async function waitUntil(condition, what, timeout = 10000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

describe('live viewer', () => {
  let client, browser, page, url;

  before(async () => {
    client = new LiveClient({ args: ['--backlog', '65536'] });
    url = await client.start();
    browser = await launchBrowser();
    page = await openPage(browser, url);
    await page.waitForFunction(() => window.liveViewer.state().width > 0, null, { timeout: 20000 });
    await sleep(1500);  // the first picture of notepad
  });

  after(async () => {
    if (page) {
      const shots = path.join(root, 'build/x64/main-job');
      fs.mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: path.join(shots, 'live-page.png') }).catch(() => {});
    }
    if (browser) await browser.cleanup();
    if (client) await client.stop();
  });

  // Notepad's text once it holds `expected` (new lines as \\n), within six seconds.
  async function notepadShows(expected) {
    let text = '';
    for (let i = 0; i < 60 && !text.includes(expected); ++i) {
      await sleep(100);
      text = await client.notepadText();
    }
    assert.ok(text.includes(expected), `notepad's text: ${text}`);
    return text;
  }

  // Screen coordinates of a point in notepad's text, near its bottom left.
  async function insideNotepad() {
    const bounds = hostedBounds(await pagePicture(page));
    return { x: bounds.left + 60, y: bounds.bottom - 30 };
  }

  test('the page shows what the viewer stand-in shows and what is on the screen', async () => {
    const state = await page.evaluate(() => window.liveViewer.state());
    assert.equal(state.refused, 0);
    assert.ok(state.tasks.some((t) => /Notepad/i.test(t.title)), JSON.stringify(state.tasks));
    const vsStandIn = await closest(async () => {
      const [mine, standIn] = [await pagePicture(page), await client.standInPicture()];
      assert.equal(mine.width, standIn.width);
      const d = differingHosted(mine, standIn);
      return { ...d, standInHosted: standIn.hosted };
    });
    assert.ok(vsStandIn.hosted > 100000, `only ${vsStandIn.hosted} hosted pixels`);
    assert.equal(vsStandIn.hosted, vsStandIn.standInHosted);
    assert.ok(vsStandIn.differing <= kCaretPixels, `${vsStandIn.differing} pixels differ from the stand-in`);
    const vsScreen = await closest(async () => differingHosted(await pagePicture(page), screenRGB()));
    assert.ok(vsScreen.differing <= kCaretPixels, `${vsScreen.differing} pixels differ from the screen`);
    // The canvas shows the decoded picture.
    const pic = await pagePicture(page);
    if (pic.canvas) {
      let differ = 0;
      for (let i = 0; i < pic.rgba.length; i += 4) {
        if (pic.canvas[i] !== pic.rgba[i] || pic.canvas[i + 1] !== pic.rgba[i + 1] ||
            pic.canvas[i + 2] !== pic.rgba[i + 2]) ++differ;
      }
      assert.ok(differ <= kCaretPixels, `${differ} canvas pixels differ from the picture`);
    }
    console.log(`hosted ${vsStandIn.hosted} pixels; differing: stand-in ${vsStandIn.differing}, screen ${vsScreen.differing}`);
  });

  test('two pages at once see the same picture', async () => {
    const second = await openPage(browser, url);
    await second.waitForFunction(() => window.liveViewer.state().width > 0);
    const r = await closest(async () => {
      await sleep(500);
      const [a, b] = [await pagePicture(page), await pagePicture(second)];
      let differing = 0;
      for (let i = 0; i < a.width * a.height; ++i) {
        if (a.mask[i] !== b.mask[i] || (a.mask[i] && (a.rgba[i * 4] !== b.rgba[i * 4] ||
            a.rgba[i * 4 + 1] !== b.rgba[i * 4 + 1] || a.rgba[i * 4 + 2] !== b.rgba[i * 4 + 2]))) ++differing;
      }
      return { differing };
    });
    assert.ok(r.differing <= kCaretPixels, `${r.differing} pixels differ between the pages`);
    await second.close();
  });

  test('keys typed in the page arrive in notepad; a click outside the shared area does nothing', async () => {
    await page.waitForFunction(() => window.liveViewer.state().remoteControlPermitted, null, { timeout: 10000 });
    await page.evaluate(() => window.liveViewer.takeControl());
    await page.waitForFunction(() => window.liveViewer.state().inControl, null, { timeout: 10000 });
    const pic = await pagePicture(page);
    const bounds = hostedBounds(pic);
    const canvas = await page.locator('canvas').first().boundingBox();
    const toPage = (x, y) => ({ x: canvas.x + x + 0.5, y: canvas.y + y + 0.5 });
    // Into notepad's text, near its bottom left.
    const inside = toPage(bounds.left + 60, bounds.bottom - 30);
    await page.mouse.click(inside.x, inside.y);
    await page.keyboard.type('Typed in the browser.');
    await page.keyboard.press('Enter');
    await notepadShows('Typed in the browser.\\n');

    // Outside: another notepad, not shared, clear of the shared one. Clicking it from the page
    // must not activate it: the shared notepad keeps the foreground and gets the next key.
    const second = (await client.ask('second', /second window: (0x[0-9a-f]+) at \((\d+), (\d+)\) (\d+)x(\d+), clear of/));
    const target = { x: Number(second[2]) + Number(second[4]) / 2, y: Number(second[3]) + Number(second[5]) / 2 };
    // The new window under the pointer counts as the local user's activity: the engine takes
    // control back, and the page asks again.
    await page.waitForFunction(() => !window.liveViewer.state().inControl, null, { timeout: 5000 }).catch(() => {});
    await page.evaluate(() => window.liveViewer.takeControl());
    await page.waitForFunction(() => window.liveViewer.state().inControl, null, { timeout: 10000 });
    await page.mouse.click(inside.x, inside.y);  // the shared notepad to the front again
    await sleep(500);
    const shared = (await client.foreground()).split(' ')[0];
    assert.notEqual(shared, second[1]);
    const beforeText = await client.notepadText();
    const at = toPage(target.x, target.y);
    await page.mouse.click(at.x, at.y);
    await page.keyboard.type('x');
    await sleep(800);
    assert.equal((await client.foreground()).split(' ')[0], shared, 'the click outside activated a window');
    const afterText = await client.notepadText();
    assert.equal(afterText, beforeText + 'x', 'the key after the refused click went elsewhere');
    await page.evaluate(() => window.liveViewer.giveBackControl());
  });

  test('only the page in control drives notepad; every page is told who has it', async () => {
    await waitForControl(page, NOBODY);
    const [first, second] = [await openPage(browser, url), await openPage(browser, url)];
    for (const p of [first, second]) await waitForControl(p, NOBODY);
    // Both ask at once: one gets control, the other is refused (or hears of it before asking).
    const asked = await Promise.all([first, second].map((p) => p.evaluate(() => window.liveViewer.takeControl())));
    // Until the relay answers, a page that asked counts itself in control: the holder is the page
    // the relay confirmed (the remote side has control and it still may), once the other knows
    // it was refused.
    const granted = (s) => s.inControl && s.remoteHasControl;
    let holder, other;
    for (const end = Date.now() + 10000; !holder;) {
      const [a, b] = await Promise.all([first, second].map((p) => p.evaluate(() => window.liveViewer.state())));
      if (granted(a) && !b.inControl) [holder, other] = [first, second];
      else if (granted(b) && !a.inControl) [holder, other] = [second, first];
      else if (Date.now() > end) throw new Error(`no page was given control: ${a.controlText} / ${b.controlText}`);
      else await sleep(50);
    }
    await waitForControl(holder, MINE);
    await waitForControl(other, ANOTHER);
    await waitForControl(page, ANOTHER);
    assert.equal(await other.evaluate(() => document.getElementById('controlButton').disabled), true);
    if (asked[holder === first ? 1 : 0]) {
      assert.match(await other.textContent('#notice'), /Another viewer has control: your request was refused/);
    }

    // A page that never got control sends keys and a click anyway; the page that was refused
    // types too.
    const hostile = await rawPage(url);
    const at = await insideNotepad();
    hostile.send(vgp.take);
    for (const ch of 'HOSTILE') { hostile.send(vgp.character(ch)); hostile.send(vgp.character(ch, true)); }
    hostile.send(vgp.mouse(0x90, at.x, at.y));
    hostile.send(vgp.mouse(0x10, at.x, at.y));
    await other.keyboard.type('refused');
    await waitUntil(() => hostile.remoteHasControl === true && hostile.mayTakeControl === false,
      'the relay to tell the hostile page another viewer has control');
    // The holder's keys arrive, and nothing else did.
    const canvas = await holder.locator('canvas').first().boundingBox();
    await holder.mouse.click(canvas.x + at.x + 0.5, canvas.y + at.y + 0.5);
    await holder.keyboard.type('From the page in control.');
    const text = await notepadShows('From the page in control.');
    assert.ok(!/HOSTILE|refused/.test(text), `notepad's text: ${text}`);
    const stats = await client.ask('stats', /relay: .*not in control (\d+)/);
    assert.ok(Number(stats[1]) >= 10, stats[0]);

    // The holder closes: control goes back, and every page hears nobody has it.
    await holder.close();
    await waitForControl(other, NOBODY);
    await waitForControl(page, NOBODY);
    await waitUntil(() => hostile.remoteHasControl === false && hostile.mayTakeControl === true,
      'the relay to tell the hostile page nobody has control');
    assert.equal(await other.evaluate(() => document.getElementById('controlButton').disabled), false);
    hostile.ws.close();
    await other.close();
  });

  test('after the page gives control back every page says nobody has it, a late one too', async () => {
    const watcher = await openPage(browser, url);
    await page.evaluate(() => window.liveViewer.takeControl());
    await waitForControl(page, MINE);
    await waitForControl(watcher, ANOTHER);
    // Input injected: the host says the remote side has control.
    const at = await insideNotepad();
    const canvas = await page.locator('canvas').first().boundingBox();
    await page.mouse.click(canvas.x + at.x + 0.5, canvas.y + at.y + 0.5);
    await page.keyboard.type('!');
    await sleep(300);
    await page.click('#controlButton');  // "Give back control"
    await waitForControl(page, NOBODY);
    await waitForControl(watcher, NOBODY);
    const late = await openPage(browser, url);
    await waitForControl(late, NOBODY);
    assert.equal(await late.evaluate(() => document.getElementById('controlButton').disabled), false);
    await Promise.all([watcher.close(), late.close()]);
  });

  test('a flood from the page in control is cut at once; another page follows the screen', async () => {
    const flooder = await rawPage(url);
    flooder.send(vgp.take);
    await waitUntil(() => flooder.remoteHasControl === true && flooder.mayTakeControl === true,
      'control for the flooding page');
    await waitForControl(page, ANOTHER);
    const at = await insideNotepad();
    flooder.send(vgp.mouse(0x90, at.x, at.y));
    flooder.send(vgp.mouse(0x10, at.x, at.y));
    await sleep(500);
    const textBefore = await client.notepadText();
    await page.bringToFront();
    const drawsBefore = await page.evaluate(() => window.liveViewer.draws);
    // 10,000 key events (q pressed and released) within a second, or until the relay closes the
    // page for flooding.
    const kFlood = 10000, kBatches = 20;
    const open = () => flooder.ws.readyState === WebSocket.OPEN;
    const started = Date.now();
    for (let batch = 0; batch < kBatches && open(); ++batch) {
      for (let i = 0; i < kFlood / kBatches; ++i) flooder.send(vgp.character('q', i % 2 === 1));
      await sleep(1000 / kBatches);
    }
    await waitUntil(() => !open() || flooder.ws.bufferedAmount === 0, 'the flood to leave');
    const floodEnd = Date.now();
    // Notepad's text until it stayed the same for two seconds.
    let text = await client.notepadText(), changedAt = floodEnd;
    for (let stable = Date.now(); Date.now() - stable < 2000 && Date.now() - floodEnd < 60000;) {
      const now = await client.notepadText();
      if (now !== text) {
        text = now;
        changedAt = stable = Date.now();
      }
      await sleep(50);
    }
    if (open()) {
      flooder.send(vgp.character('q', true));
      flooder.send(vgp.giveBack);
    }
    const typed = text.length - textBefore.length;
    const quietMs = changedAt - floodEnd;
    const stats = (await client.ask('stats', /relay: [^\r\n]*/))[0];
    console.log(`flood of ${kFlood} messages in ${floodEnd - started} ms: ${typed} characters ` +
      `reached notepad, the last ${quietMs} ms after the flood; ${stats}`);
    // A press types one q: at most half of what the bound lets through.
    const bound = 1000 + 500 * (floodEnd - started) / 1000;
    assert.ok(typed <= bound / 2 + 1, `${typed} characters, more than the bound allows`);
    assert.ok(quietMs < 1000, `notepad was still typed into ${quietMs} ms after the flood`);
    // The other page kept drawing and shows what the screen shows.
    assert.ok(await page.evaluate(() => window.liveViewer.draws) > drawsBefore);
    const r = await closest(async () => differingHosted(await pagePicture(page), screenRGB()), 10);
    assert.ok(r.differing <= kCaretPixels, `${r.differing} pixels differ from the screen`);
    flooder.ws.close();
    await waitForControl(page, NOBODY);
  });

  test('a page that stops reading neither delays the other nor queues without limit', async () => {
    const origin = new URL(url).origin;
    const stalled = new WebSocket(url.replace('http:', 'ws:') + 'vgp', { origin });
    let configurations = 0, received = 0;
    stalled.on('message', (m) => { ++received; if (m[0] === 1) ++configurations; });
    await new Promise((resolve, reject) => { stalled.on('open', resolve); stalled.on('error', reject); });
    await sleep(1000);  // its first picture
    const firstPicture = configurations;
    stalled.pause();
    const logFrom = client.log().length;
    // Screenfuls of new text: notepad repaints its whole window again and again.
    for (let i = 0; i < 40; ++i) {
      client.command(`fill ${i}`);
      await sleep(150);
    }
    await client.waitFor(/page \d+ fell behind/, { from: logFrom, timeout: 20000 });
    // The reading page keeps up with the screen.
    await client.ask('text', /notepad text: /);
    const r = await closest(async () => differingHosted(await pagePicture(page), screenRGB()), 10);
    assert.ok(r.differing <= kCaretPixels, `${r.differing} pixels differ from the screen`);
    // The stalled page reads again: it gets a fresh picture, not the whole backlog.
    stalled.resume();
    await sleep(2000);
    assert.ok(configurations > firstPicture, 'no fresh picture after the drop');
    stalled.close();
  });

  test('pages of other origins cannot connect', async () => {
    const port = new URL(url).port;
    const status = await new Promise((resolve) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/vgp`, { origin: 'http://attacker.example' });
      ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
      ws.on('open', () => { ws.close(); resolve(101); });
      ws.on('error', () => resolve(0));
    });
    assert.equal(status, 403);
    assert.deepEqual(page.errors, []);
  });
});
