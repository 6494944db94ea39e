// Decodes a recorded stream again and again with the page's own decoder and painter, for
// tools/browser/decode-bench.mjs. Each pass feeds every message and paints the area it changed
// at once, as the live page does. A live stream configures the screen once: configurations
// are fed in the first pass only (their cost, a fresh picture, is reported by itself), and the
// closing one of no screen not at all.
'use strict';

window.runDecodeBench = async (streamUrl, seconds) => {
  const { openDecoder, PicturePainter } = window.LiveViewerParts;
  const data = new Uint8Array(await (await fetch(streamUrl)).arrayBuffer());
  const view = new DataView(data.buffer);
  const messages = [];
  for (let at = 0; at + 4 <= data.length;) {
    const n = view.getUint32(at);
    messages.push(data.subarray(at + 4, at + 4 + n));
    at += 4 + n;
  }
  // Pixel area each message carries: what a picture per second is counted in.
  const areaOf = (m) => {
    if (m[0] !== 0x02 || m.length < 3) return 0;
    let area = 0;
    let at = 3;
    for (let i = (m[1] << 8) | m[2]; i > 0 && at + 9 <= m.length; i--) {
      const w = (m[at + 4] << 8) | m[at + 5], h = (m[at + 6] << 8) | m[at + 7], kind = m[at + 8];
      if (kind === 16 || kind === 32) {
        area += w * h;
        at += 12 + ((m[at + 10] << 8) | m[at + 11]);
      } else {
        at += 9;
      }
    }
    return area;
  };
  const areas = messages.map(areaOf);
  const decoder = await openDecoder();
  const painter = new PicturePainter(document.getElementById('picture'));

  const decodeTimes = [];
  let configureMs = 0;
  const paintTimes = [];
  let passes = 0, bytes = 0, area = 0, refused = 0;
  const start = performance.now();
  let end = start;
  while (end - start < seconds * 1000) {
    let paintMs = 0;
    for (let i = 0; i < messages.length; i++) {
      const configuration = messages[i][0] === 0x01;
      if (configuration && passes > 0) continue;
      // A recording ends with the 0 x 0 screen the engine announces when sharing stops: fed,
      // it would leave no picture for the next passes to decode into.
      if (configuration && messages[i].length >= 5 &&
          ((messages[i][1] << 8) | messages[i][2]) * ((messages[i][3] << 8) | messages[i][4]) === 0) {
        continue;
      }
      const t0 = performance.now();
      const status = decoder.feed(messages[i]);
      const t1 = performance.now();
      if (status > 1) refused++;
      if (areas[i] > 0) decodeTimes.push(t1 - t0);
      if (configuration) configureMs += t1 - t0;
      bytes += messages[i].length;
      area += areas[i];
      painter.paint(decoder);
      paintMs += performance.now() - t1;
    }
    const t2 = performance.now();
    // Reading one pixel back waits until the canvas really holds the picture.
    painter.context.getImageData(0, 0, 1, 1);
    paintTimes.push(paintMs + performance.now() - t2);
    passes++;
    end = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const elapsed = (end - start) / 1000;
  const percentile = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] || 0;
  };
  const screen = decoder.width * decoder.height;
  return {
    width: decoder.width, height: decoder.height, messages: messages.length, passes, refused,
    seconds: elapsed,
    picturesPerSecond: screen ? area / screen / elapsed : 0,
    megabytesPerSecond: bytes / 1e6 / elapsed,
    decodeMedianMs: percentile(decodeTimes, 0.5),
    decodeP95Ms: percentile(decodeTimes, 0.95),
    paintMedianMs: percentile(paintTimes, 0.5),
    configureMs,
    timerResolutionMs: Math.min(...decodeTimes.filter((t) => t > 0)),
  };
};
