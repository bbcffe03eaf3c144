// The page side of the browser window system (vismo/src/window_browser.cc):
// the page's canvas (Module.canvas), its input queue, its size and the
// program's waits.
//
// Input is queued by the page's event handlers whenever they run, also
// while the program sleeps, and taken one event at a time by the program
// (window_browser_take_event). Kinds and buttons are those of WindowEvent
// (vismo/src/window_system.h). Positions are in device pixels of the
// picture: the canvas's CSS box scaled to the picture's pixel size.
//
// Touch and pen: a press is held back until it is known what it is. Lifted
// before `longPressMs`, or moved more than `slopCss` CSS pixels, it is a
// left press (at the place it began); held that long without moving, it
// is a right press, which the simulation uses to close dialogs and menus
// and to let the paused clock go on.
mergeInto(LibraryManager.library, {
  $BrowserWindow: {
    kinds: { move: 1, down: 2, up: 3, key: 4, close: 5, resize: 6, expose: 7 },
    longPressMs: 500,
    slopCss: 10,
    canvas: null,
    queue: [],
    // The picture's size in device pixels, as the program should paint it.
    width: 1,
    height: 1,
    dpr: 1,
    frameMs: 1000 / 60,
    lastFrame: 0,
    touch: null,  // the held-back or current touch/pen press: {id, x, y, cssX, cssY, state, timer}
    firstPresent: true,
    pendingFrame: null,  // the animation frame a wait ends at: {id, wake}

    push: function (kind, x, y, button, key, shift, ctrl) {
      const q = BrowserWindow.queue;
      const last = q[q.length - 1];
      // Moves between two other events only matter as the last place.
      if (kind === BrowserWindow.kinds.move && last && last.kind === kind) q.pop();
      q.push({ kind: kind, x: x || 0, y: y || 0, button: button || 0, key: key || '', shift: !!shift, ctrl: !!ctrl });
    },

    // A pointer event's place in device pixels of the picture, scaled from
    // the canvas's box. Whole positions (a mouse's) name a CSS pixel: its
    // centre, as the desktop window takes it; a touch's or a pen's finer
    // position is taken as it is.
    place: function (event) {
      const box = BrowserWindow.canvas.getBoundingClientRect();
      const sx = box.width > 0 ? BrowserWindow.width / box.width : 1;
      const sy = box.height > 0 ? BrowserWindow.height / box.height : 1;
      const whole = Number.isInteger(event.clientX) && Number.isInteger(event.clientY) ? 0.5 : 0;
      return [(event.clientX + whole - box.left) * sx, (event.clientY + whole - box.top) * sy];
    },

    // The picture's pixel size from the canvas's CSS box and the device
    // pixel ratio; a resize event when it changed.
    measure: function (entry) {
      BrowserWindow.dpr = window.devicePixelRatio || 1;
      const box = BrowserWindow.canvas.getBoundingClientRect();
      let w = Math.round(box.width * BrowserWindow.dpr);
      let h = Math.round(box.height * BrowserWindow.dpr);
      // The browser's own device pixels are exact where the product is
      // rounded, and count when they agree with it (an emulated pixel
      // ratio, as in tests, leaves them at CSS pixels).
      const exact = entry && entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      if (exact && Math.abs(exact.inlineSize - w) <= 1 && Math.abs(exact.blockSize - h) <= 1) {
        w = exact.inlineSize;
        h = exact.blockSize;
      }
      w = Math.max(1, w);
      h = Math.max(1, h);
      if (w === BrowserWindow.width && h === BrowserWindow.height) return;
      BrowserWindow.width = w;
      BrowserWindow.height = h;
      BrowserWindow.push(BrowserWindow.kinds.resize);
    },

    watchPixelRatio: function () {
      // A change of zoom or a move to another screen: measured again, and
      // watched at the new ratio.
      const query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      query.addEventListener('change', () => {
        BrowserWindow.measure(null);
        BrowserWindow.watchPixelRatio();
      }, { once: true });
    },

    buttonOf: function (event) {
      if (event.button === 0) return 1;
      if (event.button === 2) return 2;
      return 0;  // other buttons only move the pointer
    },

    // The mouse: the left and right buttons held (event.buttons, bits 1
    // and 2, which also tells a second button pressed while the first is
    // held) against those held before; a press or release for each that
    // changed, else a move. Other buttons only move the pointer.
    mouseHeld: 0,
    syncMouse: function (event, x, y) {
      const held = event.type === 'pointercancel' ? 0 : event.buttons & 3;
      const changed = held ^ BrowserWindow.mouseHeld;
      BrowserWindow.mouseHeld = held;
      if (!changed) {
        BrowserWindow.push(BrowserWindow.kinds.move, x, y);
        return;
      }
      for (const bit of [1, 2]) {
        if (changed & bit) BrowserWindow.push(held & bit ? BrowserWindow.kinds.down : BrowserWindow.kinds.up, x, y, bit);
      }
    },

    onPointerDown: function (event) {
      const canvas = BrowserWindow.canvas;
      if (document.activeElement !== canvas) canvas.focus({ preventScroll: true });
      event.preventDefault();
      const [x, y] = BrowserWindow.place(event);
      if (event.pointerType === 'touch' || event.pointerType === 'pen') {
        // One press at a time; a second finger is not a second pointer.
        if (BrowserWindow.touch || !event.isPrimary) return;
        if (event.button !== 0) {
          // A pen's barrel button is a right press as a mouse's is.
          const button = BrowserWindow.buttonOf(event);
          if (!button) return;
          BrowserWindow.push(BrowserWindow.kinds.down, x, y, button);
          BrowserWindow.touch = { id: event.pointerId, x: x, y: y, state: button, timer: 0 };
        } else {
          const touch = { id: event.pointerId, x: x, y: y, cssX: event.clientX, cssY: event.clientY, state: 0 };
          touch.timer = setTimeout(() => {
            touch.timer = 0;
            touch.state = 2;
            BrowserWindow.push(BrowserWindow.kinds.down, touch.x, touch.y, 2);
          }, BrowserWindow.longPressMs);
          BrowserWindow.touch = touch;
        }
      } else {
        BrowserWindow.syncMouse(event, x, y);
      }
      try { canvas.setPointerCapture(event.pointerId); } catch (e) { /* the pointer is gone already */ }
    },

    // A held-back touch press that turns out to be a left press.
    startLeft: function (touch) {
      clearTimeout(touch.timer);
      touch.timer = 0;
      touch.state = 1;
      BrowserWindow.push(BrowserWindow.kinds.down, touch.x, touch.y, 1);
    },

    onPointerMove: function (event) {
      const [x, y] = BrowserWindow.place(event);
      const touch = BrowserWindow.touch;
      if (event.pointerType === 'mouse') {
        BrowserWindow.syncMouse(event, x, y);
        return;
      }
      if (!touch || touch.id !== event.pointerId) return;  // a hovering pen, a second finger
      if (touch.state === 0) {
        if (Math.hypot(event.clientX - touch.cssX, event.clientY - touch.cssY) <= BrowserWindow.slopCss) return;
        BrowserWindow.startLeft(touch);
      }
      BrowserWindow.push(BrowserWindow.kinds.move, x, y);
    },

    onPointerUp: function (event) {
      const [x, y] = BrowserWindow.place(event);
      if (event.pointerType !== 'mouse') {
        const touch = BrowserWindow.touch;
        if (!touch || touch.id !== event.pointerId) return;
        BrowserWindow.touch = null;
        if (touch.state === 0) {
          if (event.type === 'pointercancel') {
            clearTimeout(touch.timer);
            return;
          }
          BrowserWindow.startLeft(touch);
        }
        BrowserWindow.push(BrowserWindow.kinds.up, x, y, touch.state);
        return;
      }
      BrowserWindow.syncMouse(event, x, y);
    },

    // Keys as the scene names them; others are not queued.
    keyName: function (event) {
      const k = event.key;
      const named = { Tab: 'Tab', Enter: 'Enter', Escape: 'Escape', ' ': 'Space', ArrowLeft: 'Left',
                      ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down', '+': '+', '-': '-' };
      if (named[k]) return named[k];
      if (/^F([1-9]|1[0-2])$/.test(k)) return k;
      if (/^[a-zA-Z]$/.test(k)) return k.toLowerCase();
      return '';
    },

    listen: function () {
      const canvas = BrowserWindow.canvas;
      canvas.addEventListener('pointerdown', BrowserWindow.onPointerDown);
      canvas.addEventListener('pointermove', BrowserWindow.onPointerMove);
      canvas.addEventListener('pointerup', BrowserWindow.onPointerUp);
      canvas.addEventListener('pointercancel', BrowserWindow.onPointerUp);
      // Right presses belong to the simulation, and so do long presses.
      canvas.addEventListener('contextmenu', (event) => event.preventDefault());
      canvas.addEventListener('keydown', (event) => {
        const name = BrowserWindow.keyName(event);
        if (name) BrowserWindow.push(BrowserWindow.kinds.key, 0, 0, 0, name, event.shiftKey, event.ctrlKey);
      });
      // A canvas whose pixels the browser dropped is shown again whole.
      canvas.addEventListener('contextrestored', () => BrowserWindow.push(BrowserWindow.kinds.expose));
      if (typeof ResizeObserver === 'function') {
        const observer = new ResizeObserver((entries) => BrowserWindow.measure(entries[entries.length - 1]));
        try {
          observer.observe(canvas, { box: 'device-pixel-content-box' });
        } catch (e) {
          observer.observe(canvas);
        }
      } else {
        window.addEventListener('resize', () => BrowserWindow.measure(null));
      }
      BrowserWindow.watchPixelRatio();
      // A hidden page gets no frames: a wait for one ends at once, and the
      // waits go by timer until the page shows again.
      document.addEventListener('visibilitychange', () => {
        const pending = BrowserWindow.pendingFrame;
        if (!document.hidden || !pending) return;
        cancelAnimationFrame(pending.id);
        pending.wake();
      });
    },
  },

  window_browser_connect__deps: ['$BrowserWindow'],
  window_browser_connect: function () {
    if (typeof document === 'undefined' || !Module['canvas']) return 0;
    BrowserWindow.canvas = Module['canvas'];
    return 1;
  },

  window_browser_open__deps: ['$BrowserWindow'],
  window_browser_open: function () {
    BrowserWindow.measure(null);
    BrowserWindow.queue.length = 0;  // the first size needs no resize event
    BrowserWindow.listen();
    BrowserWindow.canvas.focus({ preventScroll: true });
  },

  window_browser_pixel_size__deps: ['$BrowserWindow'],
  window_browser_pixel_size: function (out) {
    HEAP32[out >> 2] = BrowserWindow.width;
    HEAP32[(out >> 2) + 1] = BrowserWindow.height;
  },

  window_browser_take_event__deps: ['$BrowserWindow'],
  window_browser_take_event: function (numbers, key, keySize) {
    const event = BrowserWindow.queue.shift();
    if (!event) return 0;
    HEAPF64.set([event.x, event.y, event.button, event.shift ? 1 : 0, event.ctrl ? 1 : 0], numbers >> 3);
    stringToUTF8(event.key, key, keySize);
    return event.kind;
  },

#if ASYNCIFY
  window_browser_wait__deps: ['$BrowserWindow', '$callUserCallback'],
  window_browser_wait: function (milliseconds) {
    Asyncify.handleSleep((wakeUp) => {
      const wake = () => {
        BrowserWindow.pendingFrame = null;
        callUserCallback(wakeUp);
      };
      if (milliseconds > BrowserWindow.frameMs || document.hidden) {
        setTimeout(wake, milliseconds);
        return;
      }
      const id = requestAnimationFrame((time) => {
        // Consecutive frames tell the display's frame interval.
        const gap = time - BrowserWindow.lastFrame;
        if (gap > 2 && gap < 1.5 * BrowserWindow.frameMs) BrowserWindow.frameMs += (gap - BrowserWindow.frameMs) / 8;
        BrowserWindow.lastFrame = time;
        wake();
      });
      BrowserWindow.pendingFrame = { id: id, wake: wake };
    });
  },
#else
  window_browser_wait: function (milliseconds) {
    abort('liftsim: this build cannot wait in a page (it was linked without ASYNCIFY)');
  },
#endif

  // The page's canvas takes the picture's size before the picture is
  // copied into it (the copy is then one to one).
  window_browser_prepare_present__deps: ['$BrowserWindow'],
  window_browser_prepare_present: function (width, height) {
    const canvas = BrowserWindow.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
  },

  window_browser_presented__deps: ['$BrowserWindow'],
  window_browser_presented: function () {
    if (!BrowserWindow.firstPresent) return;
    BrowserWindow.firstPresent = false;
    if (typeof Module['onFirstFrame'] === 'function') Module['onFirstFrame']();
  },

  window_browser_frame_interval__deps: ['$BrowserWindow'],
  window_browser_frame_interval: function () {
    return BrowserWindow.frameMs;
  },

  window_browser_device_pixel_ratio_percent__deps: ['$BrowserWindow'],
  window_browser_device_pixel_ratio_percent: function () {
    return Math.round(100 * BrowserWindow.dpr);
  },
});
