// The live viewer: shows the host's shared picture as it arrives over a WebSocket (one VGP message
// per binary frame), the host's pointer over it, the shared applications, and remote control.
// Decoding is done by live_decoder.wasm; this file draws, and turns the user's input into VGP
// messages while this viewer holds control.
'use strict';

(() => {
  const INPUT_CHARACTER = 0;
  const INPUT_KEY = 1;
  const KEY_PRESS = 0x0000;
  const KEY_REPEAT = 0x4000;
  const KEY_RELEASE = 0xc000;
  const MOUSE_MOVE = 0x08;
  const MOUSE_DOWN = 0x80;
  // By the browser's button number: left, middle, right.
  const MOUSE_BUTTONS = [0x10, 0x40, 0x20];
  const RECONNECT_MS = 1000;
  const POINTER_SIZE = 32;
  const MESSAGE_MAX = 32756;  // no host message is longer

  // ---- Messages this viewer sends ----
  // The decoder builds them (with the host's own builders); these need a decoder, which every
  // caller has, as only a viewer in control sends.

  const clamp16 = (v) => Math.max(0, Math.min(0xffff, Math.floor(v)));

  function remoteControlRequest(action) {
    return decoder.built(decoder.m._live_build_remote_control_request(decoder.d, action));
  }
  function activateTask(window) {
    return decoder.built(decoder.m._live_build_activate_task(decoder.d, window));
  }
  function mouseInput(flags, x, y) {
    return decoder.built(decoder.m._live_build_mouse_input(decoder.d, flags, clamp16(x), clamp16(y)));
  }
  // kind INPUT_CHARACTER: code is the character's byte; INPUT_KEY: the virtual key code.
  function keyInput(kind, state, code) {
    return decoder.built(decoder.m._live_build_key_input(decoder.d, kind, state, code));
  }

  // The host takes characters as bytes of its code page; Windows-1252 is what it uses here.
  const WINDOWS_1252_HIGH = [
    0x20ac, 0, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039,
    0x0152, 0, 0x017d, 0, 0, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc,
    0x2122, 0x0161, 0x203a, 0x0153, 0, 0x017e, 0x0178];
  function codePageByte(ch) {
    const c = ch.codePointAt(0);
    if (c >= 0x20 && c < 0x7f) return c;
    if (c >= 0xa0 && c <= 0xff) return c;
    const i = WINDOWS_1252_HIGH.indexOf(c);
    return i > 0 || c === 0x20ac ? 0x80 + i : -1;
  }

  // Keys sent as virtual keys, by the browser's key name.
  const VIRTUAL_KEYS = {
    Enter: 0x0d, Backspace: 0x08, Tab: 0x09, Escape: 0x1b, Delete: 0x2e, Insert: 0x2d,
    Home: 0x24, End: 0x23, PageUp: 0x21, PageDown: 0x22,
    ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
    Shift: 0x10, Control: 0x11, Alt: 0x12,
  };
  for (let i = 1; i <= 12; i++) VIRTUAL_KEYS['F' + i] = 0x6f + i;

  // What a key press sends: [kind, code], or null for a key this viewer does not pass on.
  function keyToInput(e) {
    if (e.key in VIRTUAL_KEYS) return [INPUT_KEY, VIRTUAL_KEYS[e.key]];
    if (e.key.length !== 1 && [...e.key].length !== 1) return null;
    if (e.metaKey) return null;  // the browser's and the system's own shortcuts
    // With control or alt held the host wants the key itself (Ctrl+C), not a character.
    if ((e.ctrlKey || e.altKey) && !e.getModifierState('AltGraph')) {
      const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
      if (m) return [INPUT_KEY, (m[1] || m[2]).charCodeAt(0)];
      return e.keyCode > 0 && e.keyCode < 256 ? [INPUT_KEY, e.keyCode] : null;
    }
    const byte = codePageByte(e.key);
    return byte < 0 ? null : [INPUT_CHARACTER, byte];
  }

  // ---- The decoder ----

  class Decoder {
    constructor(module) {
      this.m = module;
      this.d = module._live_create();
    }
    reset() { this.m._live_reset(this.d); }
    // One message; returns the status (0 drawn, 1 ignored, higher: refused).
    // A frame longer than any host message goes in cut one byte past that, and is refused.
    feed(bytes) {
      const length = Math.min(bytes.length, MESSAGE_MAX + 1);
      const at = this.m._live_input(this.d, length);
      this.m.HEAPU8.set(bytes.subarray(0, length), at);
      return this.m._live_feed(this.d, length);
    }
    statusText(status) { return this.m.UTF8ToString(this.m._live_status_text(status)); }
    get width() { return this.m._live_width(this.d); }
    get height() { return this.m._live_height(this.d); }
    get bpp() { return this.m._live_bpp(this.d); }
    get messages() { return this.m._live_messages(this.d) >>> 0; }
    get refused() { return this.m._live_refused(this.d) >>> 0; }
    ints(ptr, n) { return Array.from(new Int32Array(this.m.HEAPU8.buffer, ptr, n)); }
    // A view of the decoder's RGBA picture; valid until the next feed.
    rgba() {
      const n = this.width * this.height * 4;
      return new Uint8ClampedArray(this.m.HEAPU8.buffer, this.m._live_rgba(this.d), n);
    }
    takeDirty() {
      const [left, top, width, height] = this.ints(this.m._live_take_dirty(this.d), 4);
      return { left, top, width, height };
    }
    hostedMask() {
      const n = this.width * this.height;
      return new Uint8Array(this.m.HEAPU8.buffer, this.m._live_hosted_mask(this.d), n).slice();
    }
    pointer() {
      const [visible, slot, x, y, hotX, hotY, serial] = this.ints(this.m._live_pointer(this.d), 7);
      return { visible: visible === 1, slot, x, y, hotX, hotY, serial };
    }
    pointerLayers() {
      const paint = this.m._live_pointer_paint(this.d);
      const invert = this.m._live_pointer_invert(this.d);
      if (!paint || !invert) return null;
      const n = POINTER_SIZE * POINTER_SIZE * 4;
      return {
        paint: new Uint8ClampedArray(this.m.HEAPU8.buffer, paint, n).slice(),
        invert: new Uint8ClampedArray(this.m.HEAPU8.buffer, invert, n).slice(),
      };
    }
    get tasksSerial() { return this.m._live_tasks_serial(this.d) >>> 0; }
    tasks() { return JSON.parse(this.m.UTF8ToString(this.m._live_tasks_json(this.d))); }
    control() {
      const [known, permitted, remoteHasControl, inControl, regained, refusals] =
        this.ints(this.m._live_control(this.d), 6);
      return { known: !!known, permitted: !!permitted, remoteHasControl: !!remoteHasControl,
               inControl: !!inControl, regained, refusals };
    }
    takeControl() { return this.m._live_take_control(this.d) === 1; }
    giveBackControl() { return this.m._live_give_back_control(this.d) === 1; }
    // A copy of the message just built, `length` bytes.
    built(length) {
      const at = this.m._live_outgoing(this.d);
      return this.m.HEAPU8.slice(at, at + length);
    }
  }

  async function openDecoder() {
    /* global createLiveDecoder */
    return new Decoder(await createLiveDecoder());
  }

  // ---- Drawing ----

  // Puts the decoder's picture on a canvas, only the area changed since the last paint.
  class PicturePainter {
    constructor(canvas) {
      this.canvas = canvas;
      this.context = canvas.getContext('2d');
      this.image = null;
      this.draws = 0;
      this.lastDrawAt = 0;
    }
    // True when the canvas changed.
    paint(decoder) {
      const w = decoder.width, h = decoder.height;
      const dirty = decoder.takeDirty();
      if (w === 0 || h === 0 || dirty.width === 0) return false;
      if (this.canvas.width !== w || this.canvas.height !== h) {
        this.canvas.width = w;
        this.canvas.height = h;
      }
      // The view must follow the decoder's buffer, which moves when the memory grows or the
      // picture is configured again.
      const rgba = decoder.rgba();
      if (!this.image || this.image.data.buffer !== rgba.buffer ||
          this.image.data.byteOffset !== rgba.byteOffset || this.image.width !== w ||
          this.image.height !== h) {
        this.image = new ImageData(rgba, w, h);
      }
      this.context.putImageData(this.image, 0, 0, dirty.left, dirty.top, dirty.width, dirty.height);
      this.draws++;
      this.lastDrawAt = performance.now();
      return true;
    }
  }

  window.LiveViewerParts = { openDecoder, PicturePainter, keyToInput, mouseInput, keyInput };
  if (window.liveViewerBench) return;

  // ---- The page ----

  const $ = (id) => document.getElementById(id);
  const ui = {
    connection: $('connection'), permission: $('permission'), control: $('control'),
    button: $('controlButton'), notice: $('notice'), tasks: $('tasks'), noTasks: $('noTasks'),
    scroller: $('scroller'), stage: $('stage'), picture: $('picture'), empty: $('empty'),
    pointerPaint: $('pointerPaint'), pointerInvert: $('pointerInvert'),
  };

  let decoder = null;
  let socket = null;
  let connected = false;
  let frameRequested = false;
  let shownPointerSerial = -1;
  let shownTasksSerial = -1;
  let shownRegained = 0;
  let shownRefusals = 0;
  const painter = new PicturePainter(ui.picture);
  const heldKeys = new Map();  // browser key code -> [kind, code] sent as pressed
  const heldButtons = new Set();  // browser button numbers pressed over the picture
  let lastMove = null;

  function send(bytes) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
  }
  function inControl() {
    return connected && decoder && decoder.control().inControl;
  }

  function connect() {
    ui.connection.textContent = 'connecting';
    ui.connection.className = 'connection';
    const ws = new WebSocket(`ws://${location.host}/vgp`);
    ws.binaryType = 'arraybuffer';
    socket = ws;
    ws.onopen = () => {
      if (!decoder) {
        ws.close();
        return;
      }
      // The server sends the whole picture again: nothing of the last connection stays.
      decoder.reset();
      connected = true;
      heldKeys.clear();
      heldButtons.clear();
      shownPointerSerial = shownTasksSerial = -1;
      shownRegained = shownRefusals = 0;
      ui.notice.hidden = true;
      ui.stage.classList.remove('stale');
      ui.connection.textContent = 'connected';
      ui.connection.className = 'connection connected';
      resolveReady();
      refresh();
    };
    ws.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer) || !decoder) return;
      try {
        decoder.feed(new Uint8Array(event.data));
      } catch (error) {
        restartDecoder(error);
        return;
      }
      // The picture goes to the canvas at once, only its changed area: the browser shows it in
      // the next frame it draws. Waiting for an animation frame to paint would miss that frame
      // whenever the message came after the frame's callbacks had run. The rest of the page
      // (pointer, tasks, control) follows in the next frame.
      paintPicture();
      scheduleFrame();
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      connected = false;
      ui.connection.textContent = 'disconnected';
      ui.connection.className = 'connection disconnected';
      ui.stage.classList.add('stale');
      refresh();
      setTimeout(connect, RECONNECT_MS);
    };
    ws.onerror = () => ws.close();
  }

  // The decoder stopped (out of memory for a huge screen): a new one, and a new connection,
  // which brings the whole picture again.
  function restartDecoder(error) {
    console.error('decoder stopped:', error);
    decoder = null;
    ui.connection.textContent = 'decoder restarting';
    if (socket) socket.close();
    openDecoder().then((d) => { decoder = d; }, (e) => console.error(e));
  }

  function scheduleFrame() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(() => {
      frameRequested = false;
      refresh();
    });
  }

  function paintPicture() {
    if (painter.paint(decoder)) {
      api.draws = painter.draws;
      api.lastDrawAt = painter.lastDrawAt;
    }
  }

  function refresh() {
    if (!decoder) return;
    paintPicture();
    const sharing = decoder.width > 0;
    ui.stage.hidden = !sharing && connected;
    ui.empty.hidden = sharing;
    fitToDevicePixels();
    ui.empty.textContent = decoder.messages > 0 ? 'The host is not sharing' : 'Waiting for the shared picture';
    showPointer();
    showTasks();
    showControl();
  }

  function drawLayer(canvas, pixels) {
    canvas.getContext('2d').putImageData(new ImageData(pixels, POINTER_SIZE, POINTER_SIZE), 0, 0);
  }
  // One picture pixel on one device pixel, whatever the display's density or the page's zoom.
  let cssPerPixel = 0;
  function fitToDevicePixels() {
    const scale = 1 / (window.devicePixelRatio || 1);
    if (scale === cssPerPixel && ui.picture.style.width === `${ui.picture.width * scale}px`) return;
    cssPerPixel = scale;
    ui.picture.style.width = `${ui.picture.width * scale}px`;
    ui.picture.style.height = `${ui.picture.height * scale}px`;
    for (const canvas of [ui.pointerPaint, ui.pointerInvert]) {
      canvas.style.width = canvas.style.height = `${POINTER_SIZE * scale}px`;
    }
    shownPointerSerial = -1;
  }

  function showPointer() {
    const p = decoder.pointer();
    const show = p.visible && decoder.width > 0;
    if (show && p.serial !== shownPointerSerial) {
      const layers = decoder.pointerLayers();
      drawLayer(ui.pointerPaint, layers.paint);
      drawLayer(ui.pointerInvert, layers.invert);
      shownPointerSerial = p.serial;
    }
    for (const canvas of [ui.pointerPaint, ui.pointerInvert]) {
      canvas.hidden = !show;
      const x = (p.x - p.hotX) * cssPerPixel, y = (p.y - p.hotY) * cssPerPixel;
      canvas.style.transform = `translate(${x}px, ${y}px)`;
    }
  }

  function showTasks() {
    if (decoder.tasksSerial === shownTasksSerial) return;
    shownTasksSerial = decoder.tasksSerial;
    const { active, tasks } = decoder.tasks();
    ui.tasks.replaceChildren(...tasks.map((task) => {
      const li = document.createElement('li');
      li.textContent = task.title;
      li.title = task.title;
      li.dataset.window = String(task.window);
      if (task.window === active) li.classList.add('active');
      // Bringing an application forward drives the host's desktop: only with control.
      li.addEventListener('click', () => { if (inControl()) send(activateTask(task.window)); });
      return li;
    }));
    ui.noTasks.hidden = tasks.length > 0;
  }

  function controlText(c) {
    return !connected || !c.known ? ''
      : c.inControl ? 'You have control'
      : c.remoteHasControl ? 'Another viewer has control' : 'The host has control';
  }

  // While another viewer holds control this one may not take it: the host still permits it.
  function showControl() {
    const c = decoder.control();
    ui.permission.textContent = !connected ? '' : !c.known ? 'Remote control: waiting for the host'
      : c.permitted || c.remoteHasControl ? 'Remote control permitted'
      : 'Remote control not permitted';
    ui.control.textContent = controlText(c);
    ui.button.textContent = c.inControl ? 'Give back control' : 'Take control';
    ui.button.classList.toggle('giveBack', c.inControl);
    ui.button.disabled = !connected || !(c.inControl || c.permitted);
    ui.stage.classList.toggle('inControl', connected && c.inControl);
    if (c.regained !== shownRegained) {
      shownRegained = c.regained;
      ui.notice.textContent = 'The host\u2019s user took control back.';
      ui.notice.hidden = false;
      releaseAll(false);
    }
    if (c.refusals !== shownRefusals) {
      shownRefusals = c.refusals;
      ui.notice.textContent = 'Another viewer has control: your request was refused.';
      ui.notice.hidden = false;
      releaseAll(false);
    }
    if (c.inControl) ui.notice.hidden = true;
  }

  function takeControl() {
    if (!connected || !decoder || !decoder.takeControl()) return false;
    send(remoteControlRequest(0));
    ui.scroller.focus();
    refresh();
    return true;
  }
  function giveBackControl() {
    if (!decoder) return false;
    releaseAll(true);
    if (!decoder.giveBackControl()) return false;
    send(remoteControlRequest(1));
    refresh();
    return true;
  }

  // Keys and buttons still held are let go on the host, so none stays pressed there; when the
  // host ended control itself nothing more is sent.
  function releaseAll(sendReleases) {
    if (sendReleases && inControl()) {
      for (const [kind, code] of heldKeys.values()) send(keyInput(kind, KEY_RELEASE, code));
      const at = lastMove || { x: 0, y: 0 };
      for (const button of heldButtons) send(mouseInput(MOUSE_BUTTONS[button], at.x, at.y));
    }
    heldKeys.clear();
    heldButtons.clear();
  }

  ui.button.addEventListener('click', () => {
    if (decoder && decoder.control().inControl) giveBackControl(); else takeControl();
  });

  // ---- Input while in control ----

  function picturePoint(e) {
    const r = ui.picture.getBoundingClientRect();
    return { x: (e.clientX - r.left) / cssPerPixel, y: (e.clientY - r.top) / cssPerPixel };
  }
  ui.picture.addEventListener('mousemove', (e) => {
    if (!inControl()) return;
    const p = picturePoint(e);
    if (lastMove && lastMove.x === Math.floor(p.x) && lastMove.y === Math.floor(p.y)) return;
    lastMove = { x: Math.floor(p.x), y: Math.floor(p.y) };
    send(mouseInput(MOUSE_MOVE, p.x, p.y));
  });
  ui.picture.addEventListener('mousedown', (e) => {
    if (!inControl() || !(e.button in MOUSE_BUTTONS)) return;
    e.preventDefault();
    ui.scroller.focus();
    const p = picturePoint(e);
    heldButtons.add(e.button);
    send(mouseInput(MOUSE_BUTTONS[e.button] | MOUSE_DOWN, p.x, p.y));
  });
  // A button let go anywhere ends what was pressed over the picture.
  window.addEventListener('mouseup', (e) => {
    if (!heldButtons.has(e.button)) return;
    heldButtons.delete(e.button);
    if (!inControl()) return;
    const p = picturePoint(e);
    send(mouseInput(MOUSE_BUTTONS[e.button], p.x, p.y));
  });
  ui.picture.addEventListener('contextmenu', (e) => {
    if (inControl()) e.preventDefault();
  });

  window.addEventListener('keydown', (e) => {
    if (!inControl() || e.isComposing || e.target === ui.button) return;
    const input = heldKeys.get(e.code) || keyToInput(e);
    if (!input) return;
    e.preventDefault();
    const repeat = e.repeat && heldKeys.has(e.code);
    heldKeys.set(e.code, input);
    send(keyInput(input[0], repeat ? KEY_REPEAT : KEY_PRESS, input[1]));
  });
  window.addEventListener('keyup', (e) => {
    const input = heldKeys.get(e.code);
    if (!input) return;
    heldKeys.delete(e.code);
    e.preventDefault();
    if (inControl()) send(keyInput(input[0], KEY_RELEASE, input[1]));
  });
  window.addEventListener('blur', () => releaseAll(true));
  // Leaving the page hands control back rather than leaving the host's desktop to a viewer
  // that is gone.
  window.addEventListener('pagehide', () => giveBackControl());
  // A change of density (zoom, another screen) does not fire a resize everywhere: it is looked
  // for now and then too.
  setInterval(() => {
    if (decoder && 1 / (window.devicePixelRatio || 1) !== cssPerPixel) refresh();
  }, 500);
  window.addEventListener('resize', () => { if (decoder) refresh(); });

  // ---- Hooks for tests ----

  let resolveReady;
  const readyPromise = new Promise((resolve) => { resolveReady = resolve; });
  const api = {
    ready: readyPromise,
    draws: 0,
    lastDrawAt: 0,
    state() {
      if (!decoder) return { connected: false, messages: 0, width: 0, height: 0, bpp: 0, tasks: [] };
      const c = decoder.control();
      const p = decoder.pointer();
      const { active, tasks } = decoder.tasks();
      return {
        connected, messages: decoder.messages, width: decoder.width, height: decoder.height,
        bpp: decoder.bpp, remoteControlPermitted: c.permitted, inControl: connected && c.inControl,
        remoteHasControl: c.remoteHasControl, controlText: controlText(c),
        tasks, activeTask: active,
        pointer: { x: p.x, y: p.y, visible: p.visible, slot: p.slot, hotX: p.hotX, hotY: p.hotY },
        refused: decoder.refused,
      };
    },
    pictureRGBA() { return decoder ? new Uint8Array(decoder.rgba()) : new Uint8Array(0); },
    // What the canvas shows, RGBA: all of it, or an area { x, y, width, height }.
    canvasRGBA(area) {
      const c = ui.picture;
      if (c.width === 0 || c.height === 0) return new Uint8ClampedArray(0);
      const { x, y, width, height } = area || { x: 0, y: 0, width: c.width, height: c.height };
      return painter.context.getImageData(x, y, width, height).data;
    },
    hostedMask() { return decoder ? decoder.hostedMask() : new Uint8Array(0); },
    takeControl,
    giveBackControl,
  };
  window.liveViewer = api;

  openDecoder().then((d) => {
    decoder = d;
    connect();
  }, (error) => {
    ui.connection.textContent = 'decoder failed to load';
    ui.connection.className = 'connection disconnected';
    console.error(error);
  });
})();
