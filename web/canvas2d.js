// The page side of the Canvas 2D painter (vismo/src/painter_canvas2d.cc):
// one canvas per surface, and the decoder that draws a frame's command
// buffer on them. Module.canvas is the page's visible canvas. With
// Module.canvas2dLog an array, every command is also appended to it as
// [name, ...numbers or texts], so that tests can read the stream.
mergeInto(LibraryManager.library, {
  $Canvas2d: {
    surfaces: [null],  // by id; 0 is no surface
    measureContext: null,
    names: [null, 'target', 'save', 'restore', 'transform', 'clipRect', 'blend', 'newPath', 'moveTo', 'lineTo',
            'curveTo', 'arc', 'closePath', 'rectangle', 'fill', 'stroke', 'text', 'drawScaled'],
    arity: [0, 1, 0, 0, 6, 4, 1, 0, 2, 2, 6, 5, 0, 4, 1, 6, 5, 5],
    joins: ['round', 'miter', 'bevel'],
    caps: ['butt', 'round', 'square'],
    makeCanvas: function (width, height) {
      if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      return canvas;
    },
    colour: function (rgba) {
      rgba = rgba >>> 0;
      return 'rgba(' + (rgba >>> 24) + ',' + ((rgba >>> 16) & 255) + ',' + ((rgba >>> 8) & 255) + ',' +
             ((rgba & 255) / 255) + ')';
    },
    // Runs `count` numbers of commands from `commandsPtr`; texts are
    // NUL-ended at offsets from `textsPtr`.
    run: function (commandsPtr, count, textsPtr) {
      const numbers = HEAPF64.subarray(commandsPtr >> 3, (commandsPtr >> 3) + count);
      const log = Array.isArray(Module['canvas2dLog']) ? Module['canvas2dLog'] : null;
      const text = (offset) => UTF8ToString(textsPtr + offset);
      let surface = null;
      let ctx = null;
      let i = 0;
      while (i < count) {
        const op = numbers[i++];
        const a = numbers.subarray(i, i + Canvas2d.arity[op]);
        i += Canvas2d.arity[op];
        if (log) log.push([Canvas2d.names[op]].concat(op === 16 ? [text(a[0]), text(a[1]), a[2], a[3], a[4]] : Array.from(a)));
        switch (op) {
          case 1: surface = Canvas2d.surfaces[a[0]]; ctx = surface.ctx; break;
          case 2: ctx.save(); surface.copyStack.push(surface.copy); break;
          case 3: ctx.restore(); surface.copy = surface.copyStack.pop() || false; break;
          case 4: ctx.setTransform(a[0], a[1], a[2], a[3], a[4], a[5]); break;
          case 5: {
            // A Path2D leaves the current path as it is.
            const clip = new Path2D();
            clip.rect(a[0], a[1], a[2] - a[0], a[3] - a[1]);
            ctx.clip(clip);
            break;
          }
          case 6: surface.copy = a[0] === 1; break;
          case 7: ctx.beginPath(); break;
          case 8: ctx.moveTo(a[0], a[1]); break;
          case 9: ctx.lineTo(a[0], a[1]); break;
          case 10: ctx.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]); break;
          case 11: ctx.arc(a[0], a[1], a[2], a[3], a[4], false); break;
          case 12: ctx.closePath(); break;
          case 13: ctx.rect(a[0], a[1], a[2], a[3]); break;
          case 14:
            ctx.fillStyle = Canvas2d.colour(a[0]);
            if (surface.copy) {
              // Replace within the shape only: Canvas 2D's "copy" would
              // also clear everything else inside the clip.
              ctx.save();
              ctx.clip('nonzero');
              ctx.clearRect(-1e7, -1e7, 2e7, 2e7);
              ctx.fill('nonzero');
              ctx.restore();
            } else {
              ctx.fill('nonzero');
            }
            break;
          case 15:
            ctx.strokeStyle = Canvas2d.colour(a[0]);
            ctx.lineWidth = a[1];
            ctx.setLineDash(a[2] > 0 ? [a[2], a[3]] : []);
            ctx.lineJoin = Canvas2d.joins[a[4]];
            ctx.lineCap = Canvas2d.caps[a[5]];
            ctx.stroke();
            break;
          case 16:
            ctx.font = text(a[0]);
            ctx.fillStyle = Canvas2d.colour(a[4]);
            ctx.fillText(text(a[1]), a[2], a[3]);
            break;
          case 17:
            ctx.save();
            ctx.setTransform(a[3], 0, 0, a[4], a[1], a[2]);
            ctx.drawImage(Canvas2d.surfaces[a[0]].canvas, 0, 0);
            ctx.restore();
            break;
          default:
            throw new Error('canvas2d: unknown command ' + op + ' at ' + (i - 1));
        }
      }
    },
  },

  canvas2d_make_surface__deps: ['$Canvas2d'],
  canvas2d_make_surface: function (width, height) {
    const canvas = Canvas2d.makeCanvas(width, height);
    const ctx = canvas.getContext('2d', { alpha: true });
    ctx.textBaseline = 'alphabetic';
    ctx.imageSmoothingQuality = 'high';
    let id = Canvas2d.surfaces.indexOf(null, 1);
    if (id < 0) id = Canvas2d.surfaces.length;
    Canvas2d.surfaces[id] = { canvas: canvas, ctx: ctx, copy: false, copyStack: [] };
    return id;
  },

  canvas2d_free_surface__deps: ['$Canvas2d'],
  canvas2d_free_surface: function (id) {
    Canvas2d.surfaces[id] = null;
  },

  canvas2d_run__deps: ['$Canvas2d'],
  canvas2d_run: function (commandsPtr, count, textsPtr) {
    Canvas2d.run(commandsPtr, count, textsPtr);
  },

  // One crossing per frame: the frame's commands, then the changed
  // rectangle of the surface into the page's canvas.
  canvas2d_run_and_present__deps: ['$Canvas2d'],
  canvas2d_run_and_present: function (commandsPtr, count, textsPtr, surfaceId, x, y, width, height) {
    Canvas2d.run(commandsPtr, count, textsPtr);
    const page = Module['canvas'];
    const source = Canvas2d.surfaces[surfaceId];
    if (!page || !source || width <= 0 || height <= 0) return;
    if (!Canvas2d.pageContext || Canvas2d.pageContext.canvas !== page) {
      Canvas2d.pageContext = page.getContext('2d', { alpha: false });
    }
    const ctx = Canvas2d.pageContext;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(source.canvas, x, y, width, height, x, y, width, height);
    if (typeof Module['onPresent'] === 'function') Module['onPresent'](x, y, width, height);
  },

  // A snapshot in a page: the whole surface into the page's canvas, which
  // takes its size; Module.onSnapshot hears of it, with the file name the
  // program meant to write it to.
  canvas2d_show_snapshot__deps: ['$Canvas2d'],
  canvas2d_show_snapshot: function (surfaceId, pathPtr) {
    const page = Module['canvas'];
    const source = Canvas2d.surfaces[surfaceId];
    if (!page || !source) return;
    page.width = source.canvas.width;
    page.height = source.canvas.height;
    const ctx = page.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(source.canvas, 0, 0);
    if (typeof Module['onSnapshot'] === 'function') Module['onSnapshot'](UTF8ToString(pathPtr));
  },

  // The recording walk measures every text of every play (LIFT's 30-odd,
  // 100 times a second): the answers are kept by font and text, since
  // setting a context's font is costly, and a font's metrics do not change
  // once the page's fonts have loaded (the page waits for them first).
  canvas2d_measure__deps: ['$Canvas2d'],
  canvas2d_measure: function (fontPtr, textPtr, out) {
    const font = UTF8ToString(fontPtr);
    const text = UTF8ToString(textPtr);
    if (!Canvas2d.measured) Canvas2d.measured = new Map();
    const key = font + '\n' + text;
    let values = Canvas2d.measured.get(key);
    if (values === undefined) {
      if (!Canvas2d.measureContext) Canvas2d.measureContext = Canvas2d.makeCanvas(1, 1).getContext('2d');
      const ctx = Canvas2d.measureContext;
      ctx.font = font;
      const m = ctx.measureText(text);
      const size = parseFloat(/([0-9.]+)px/.exec(ctx.font) ? /([0-9.]+)px/.exec(ctx.font)[1] : '12');
      values = [m.width, -m.actualBoundingBoxLeft, -m.actualBoundingBoxAscent, m.actualBoundingBoxRight,
                m.actualBoundingBoxDescent,
                m.fontBoundingBoxAscent !== undefined ? m.fontBoundingBoxAscent : 0.928 * size,
                m.fontBoundingBoxDescent !== undefined ? m.fontBoundingBoxDescent : 0.236 * size];
      // Bounded: a program that writes ever new texts keeps the newest.
      if (Canvas2d.measured.size >= 4096) Canvas2d.measured.clear();
      Canvas2d.measured.set(key, values);
    }
    HEAPF64.set(values, out >> 3);
  },

  // Pixels as premultiplied ARGB words, as painter.h asks.
  canvas2d_read_pixels__deps: ['$Canvas2d'],
  canvas2d_read_pixels: function (surfaceId, x, y, width, height, out) {
    const data = Canvas2d.surfaces[surfaceId].ctx.getImageData(x, y, width, height).data;
    const words = HEAPU32.subarray(out >> 2, (out >> 2) + width * height);
    for (let p = 0; p < width * height; ++p) {
      const a = data[4 * p + 3];
      const r = Math.round(data[4 * p] * a / 255);
      const g = Math.round(data[4 * p + 1] * a / 255);
      const b = Math.round(data[4 * p + 2] * a / 255);
      words[p] = ((a << 24) | (r << 16) | (g << 8) | b) >>> 0;
    }
  },
});
