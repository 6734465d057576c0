// vumara in a web page: the control's engine in WebAssembly, bound through
// the library's C interface (include/vumara/vumara_c.h). A control runs on
// hand-driven time with its workers' calls inline, so a page needs no
// threads: time follows the audio clock (or the blocks sent), and frames are
// drawn on requestAnimationFrame into an ImageData over the module's memory.
import createVumaraModule from '../dist/vumara.js';

const moduleOptions = {};
if (typeof process === 'object' && process.versions && process.versions.node) {
  // node's fetch takes no file path: the bytes are read here instead.
  const { readFile } = await import('node:fs/promises');
  moduleOptions.wasmBinary = await readFile(new URL('../dist/vumara.wasm', import.meta.url));
}
const M = await createVumaraModule(moduleOptions);

const RECORD_SIZE = 162;
const WORKERS_INLINE = 1;
const OPTIONS_BYTES = 64; // vumara_options on wasm32 is 28 bytes
const BAND_BYTES = 40; // vumara_band: three int32, padding, three doubles

/** An error of the library: its message, and the status name's number. */
export class VumaraError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'VumaraError';
    this.status = status;
  }
}

function check(status) {
  if (status !== 0) throw new VumaraError(M.UTF8ToString(M._vumara_last_error()), status);
}

// Runs fn(pointer) with `text` as a C string in the module's memory.
function withString(text, fn) {
  const length = M.lengthBytesUTF8(text) + 1;
  const pointer = M._malloc(length);
  try {
    M.stringToUTF8(text, pointer, length);
    return fn(pointer);
  } finally {
    M._free(pointer);
  }
}

// A block of the module's memory that keeps its place until it must grow.
class Scratch {
  constructor() {
    this.pointer = 0;
    this.bytes = 0;
  }
  take(bytes) {
    if (bytes > this.bytes) {
      if (this.pointer) M._free(this.pointer);
      this.pointer = M._malloc(bytes);
      if (!this.pointer) {
        this.bytes = 0;
        throw new VumaraError('out of memory', 9);
      }
      this.bytes = bytes;
    }
    return this.pointer;
  }
  free() {
    if (this.pointer) M._free(this.pointer);
    this.pointer = 0;
    this.bytes = 0;
  }
}

/** The library's version, "2.0.0". */
export const version = M.UTF8ToString(M._vumara_version());

const TYPES = ['integer', 'colour', 'boolean', 'enumeration'];
/** The control's properties in the order of its interface: name, type, read-only, default as text. */
export const properties = (() => {
  const INFO_BYTES = 72; // vumara_property_info on wasm32
  const info = M._malloc(INFO_BYTES);
  const list = [];
  try {
    const count = M._vumara_property_count();
    for (let i = 0; i < count; ++i) {
      M.HEAPU8.fill(0, info, info + INFO_BYTES);
      M.HEAPU32[info >> 2] = INFO_BYTES;
      check(M._vumara_property_at(i, info));
      list.push(Object.freeze({
        name: M.UTF8ToString(M.HEAPU32[(info + 4) >> 2]),
        type: TYPES[M.HEAP32[(info + 12) >> 2]],
        readOnly: M.HEAP32[(info + 60) >> 2] !== 0,
      }));
    }
  } finally {
    M._free(info);
  }
  return Object.freeze(list);
})();

/** The control on a canvas (or on none, for levels and records alone). */
export class Vumara {
  /**
   * @param {HTMLCanvasElement|OffscreenCanvas|null} canvas where frames are drawn
   * @param {{width?: number, height?: number, properties?: Record<string, string|number|boolean>,
   *          blockFrames?: number, autoDraw?: boolean}} [options]
   */
  constructor(canvas, options = {}) {
    this.canvas = canvas ?? null;
    this.blockFrames = options.blockFrames ?? 2048;
    const width = options.width ?? (canvas ? canvas.width : 402);
    const height = options.height ?? (canvas ? canvas.height : 152);
    const out = M._malloc(OPTIONS_BYTES);
    try {
      check(M._vumara_time_create(WORKERS_INLINE, out));
      this.time_ = M.HEAPU32[out >> 2];
      M._vumara_options_init(out);
      M.HEAP32[(out + 4) >> 2] = width;
      M.HEAP32[(out + 8) >> 2] = height;
      M.HEAPU32[(out + 12) >> 2] = this.time_;
      const status = M._vumara_create(out, out + 32);
      if (status !== 0) {
        M._vumara_time_destroy(this.time_);
        check(status);
      }
      this.control_ = M.HEAPU32[(out + 32) >> 2];
      // The page draws each animation frame itself (draw, frame): the
      // repaint worker's paints of the window would go unseen.
      M._vumara_stop_repaint_worker(this.control_);
    } finally {
      M._free(out);
    }
    this.samples_ = new Scratch();
    this.frame_ = new Scratch();
    this.shown_ = new Scratch(); // what the canvas shows, for draw
    this.shownValid_ = false;
    this.out_ = M._malloc(16);
    this.format_ = { sampleRate: 0, channels: 0 };
    this.sentFrames_ = 0; // since the last format, for the time the blocks take
    this.timeBase_ = 0;
    this.image_ = null;
    this.context2d_ = null;
    this.audio_ = null;
    this.raf_ = 0;
    for (const [name, value] of Object.entries(options.properties ?? {})) this.set(name, value);
    if (options.autoDraw ?? true) this.start();
  }

  /** Sets a property by the tool's name and spelling ("LineCount", "ltPolySpline", "#101018", "true"). */
  set(name, value) {
    this.alive_();
    const text = typeof value === 'boolean' ? String(value) : String(value);
    withString(name, (n) => withString(text, (v) => check(M._vumara_set(this.control_, n, v))));
    this.fitCanvas_();
  }

  /** A property's value as text the way set takes it back. */
  get(name) {
    this.alive_();
    return withString(name, (n) => {
      const capacity = 256;
      const text = M._malloc(capacity);
      try {
        check(M._vumara_get(this.control_, n, text, capacity, this.out_));
        return M.UTF8ToString(text);
      } finally {
        M._free(text);
      }
    });
  }

  /** The window's size in pixels. */
  get width() {
    this.size_();
    return M.HEAP32[this.out_ >> 2];
  }
  get height() {
    this.size_();
    return M.HEAP32[(this.out_ + 4) >> 2];
  }

  /** Resizes the control as a container does (AutoSize may snap it); returns the size taken. */
  resize(width, height) {
    this.alive_();
    check(M._vumara_resize(this.control_, Math.round(width), Math.round(height)));
    this.fitCanvas_();
    return { width: this.width, height: this.height };
  }

  /** The size resize(width, height) would take, changing nothing. */
  snapSize(width, height) {
    this.alive_();
    check(M._vumara_snap_size(this.control_, Math.round(width), Math.round(height), this.out_, this.out_ + 4));
    return { width: M.HEAP32[this.out_ >> 2], height: M.HEAP32[(this.out_ + 4) >> 2] };
  }

  /**
   * Sends one block of 16-bit samples (interleaved when stereo). Without an
   * audio source connected, time moves on by the block's length.
   */
  send(samples, { channels = 2, sampleRate = 44100 } = {}) {
    this.alive_();
    if (!(samples instanceof Int16Array)) throw new TypeError('send takes an Int16Array');
    if (channels !== this.format_.channels || sampleRate !== this.format_.sampleRate) {
      check(M._vumara_set_format(this.control_, sampleRate, channels));
      this.format_ = { sampleRate, channels };
      this.timeBase_ = this.now();
      this.sentFrames_ = 0;
    }
    const frames = Math.floor(samples.length / channels);
    const pointer = this.samples_.take(Math.max(2, samples.length * 2));
    M.HEAP16.set(samples, pointer >> 1);
    check(M._vumara_send(this.control_, pointer, frames));
    if (!this.audio_) {
      this.sentFrames_ += frames;
      this.advanceTo(this.timeBase_ + Math.floor((this.sentFrames_ * 1000) / sampleRate));
    }
  }

  /** The control's time in milliseconds. */
  now() {
    return M._vumara_time_now(this.time_) >>> 0;
  }

  /** Moves the control's time on to `ms` (never back): ticks fall and the control repaints on the way. */
  advanceTo(ms) {
    this.alive_();
    const delta = Math.floor(ms) - this.now();
    if (delta > 0) check(M._vumara_time_advance(this.time_, delta));
  }

  /** Every line's level and tick in dB, line 0 (the lowest band) first. */
  lines() {
    this.alive_();
    check(M._vumara_line_count(this.control_, this.out_));
    const count = M.HEAPU32[this.out_ >> 2];
    const levels = M._malloc(Math.max(4, count * 8));
    try {
      check(M._vumara_lines(this.control_, levels, levels + count * 4, count, this.out_));
      return {
        levels: M.HEAPF32.slice(levels >> 2, (levels >> 2) + count),
        ticks: M.HEAPF32.slice((levels >> 2) + count, (levels >> 2) + 2 * count),
      };
    } finally {
      M._free(levels);
    }
  }

  /** Each line's band for blocks of `blockFrames` at `sampleRate`: null for a line without one. */
  bands(blockFrames = this.blockFrames, sampleRate = this.format_.sampleRate || 44100) {
    this.alive_();
    check(M._vumara_line_count(this.control_, this.out_));
    const count = M.HEAPU32[this.out_ >> 2];
    const bands = M._malloc(Math.max(BAND_BYTES, count * BAND_BYTES));
    try {
      check(M._vumara_line_bands(this.control_, blockFrames, sampleRate, bands, count, this.out_));
      const result = [];
      for (let i = 0; i < count; ++i) {
        const at = bands + i * BAND_BYTES;
        if (M.HEAP32[at >> 2] === 0) {
          result.push(null);
          continue;
        }
        result.push({
          firstBin: M.HEAP32[(at + 4) >> 2],
          lastBin: M.HEAP32[(at + 8) >> 2],
          lowHz: M.HEAPF64[(at + 16) >> 3],
          centreHz: M.HEAPF64[(at + 24) >> 3],
          highHz: M.HEAPF64[(at + 32) >> 3],
        });
      }
      return result;
    } finally {
      M._free(bands);
    }
  }

  /** The 162-byte property record, the same bytes the Windows control and the tool save. */
  saveRecord() {
    this.alive_();
    const record = M._malloc(RECORD_SIZE);
    try {
      check(M._vumara_save_record(this.control_, record, RECORD_SIZE, this.out_));
      return M.HEAPU8.slice(record, record + M.HEAPU32[this.out_ >> 2]);
    } finally {
      M._free(record);
    }
  }

  /** Loads a record (from saveRecord, `vumara record` or a Windows host); a bad one changes nothing. */
  loadRecord(bytes) {
    this.alive_();
    if (!(bytes instanceof Uint8Array)) throw new TypeError('loadRecord takes a Uint8Array');
    const record = M._malloc(Math.max(1, bytes.length));
    try {
      M.HEAPU8.set(bytes, record);
      check(M._vumara_load_record(this.control_, record, bytes.length));
    } finally {
      M._free(record);
    }
    this.fitCanvas_();
  }

  /**
   * The control as it is now, as RGBA bytes of width x height (a view of the
   * module's memory, valid until the next call).
   */
  frame() {
    this.alive_();
    const width = this.width;
    const height = this.height;
    const pointer = this.frame_.take(width * height * 4);
    check(M._vumara_draw(this.control_, pointer, width, height, width * 4));
    return { data: new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4), width, height };
  }

  /** Draws the present frame on the canvas, putting only what changed. */
  draw() {
    if (!this.canvas || !this.control_) return;
    const width = this.width;
    const height = this.height;
    const pointer = this.shown_.take(width * height * 4);
    let whole = !this.shownValid_;
    this.shownValid_ = false;
    check(M._vumara_draw_changes(this.control_, pointer, width, height, width * 4, this.out_));
    if (!this.context2d_) {
      this.context2d_ = this.canvas.getContext('2d');
      this.canvas.addEventListener?.('contextrestored', () => (this.shownValid_ = false));
    }
    // One ImageData over the buffer; the canvas shows nothing of a new one.
    const image = this.image_;
    if (!image || image.data.byteOffset !== pointer || image.width !== width || image.height !== height) whole = true;
    if (whole || image.data.buffer !== M.HEAPU8.buffer) {
      this.image_ = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, pointer, width * height * 4), width, height);
    }
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      whole = true;
    }
    const [x, y, w, h] = M.HEAP32.subarray(this.out_ >> 2, (this.out_ >> 2) + 4);
    if (whole) this.context2d_.putImageData(this.image_, 0, 0);
    else if (w > 0) this.context2d_.putImageData(this.image_, 0, 0, x, y, w, h);
    this.shownValid_ = true;
  }

  /** Starts drawing on every animation frame (the constructor does unless autoDraw is false). */
  start() {
    if (this.raf_ || typeof requestAnimationFrame !== 'function' || !this.canvas) return;
    const step = () => {
      this.raf_ = requestAnimationFrame(step);
      this.pump_();
      this.draw();
    };
    this.raf_ = requestAnimationFrame(step);
  }

  /** Stops drawing on animation frames. */
  stop() {
    if (this.raf_) cancelAnimationFrame(this.raf_);
    this.raf_ = 0;
  }

  /**
   * Listens to an AudioNode, an HTMLMediaElement or a MediaStream through an
   * AudioWorklet tap: each block reaches the control when it is heard, and
   * the control's time follows the audio clock.
   */
  async connect(source, { context } = {}) {
    this.alive_();
    this.disconnect();
    let node = source;
    let audioContext = context;
    let ownContext = false;
    if (typeof AudioNode !== 'undefined' && source instanceof AudioNode) {
      audioContext = source.context;
    } else {
      if (!audioContext) {
        audioContext = new AudioContext();
        ownContext = true;
      }
      if (typeof HTMLMediaElement !== 'undefined' && source instanceof HTMLMediaElement) {
        node = audioContext.createMediaElementSource(source);
        node.connect(audioContext.destination);
      } else if (typeof MediaStream !== 'undefined' && source instanceof MediaStream) {
        node = audioContext.createMediaStreamSource(source);
      } else {
        throw new TypeError('connect takes an AudioNode, an HTMLMediaElement or a MediaStream');
      }
    }
    await addTap(audioContext);
    const channels = Math.min(2, Math.max(1, node.channelCount || 2));
    const tap = new AudioWorkletNode(audioContext, 'vumara-tap', {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: channels,
      channelCountMode: 'explicit',
      processorOptions: { blockFrames: this.blockFrames },
    });
    const queue = [];
    tap.port.onmessage = (event) => queue.push(event.data);
    node.connect(tap);
    // The tap is pulled only while it reaches the destination; it writes silence.
    tap.connect(audioContext.destination);
    this.audio_ = { context: audioContext, node, tap, queue, ownContext, source: node !== source ? node : null,
                    start: this.now() - audioContext.currentTime * 1000 };
  }

  /** Stops listening; the control keeps what it shows. */
  disconnect() {
    const audio = this.audio_;
    if (!audio) return;
    this.audio_ = null;
    audio.tap.port.onmessage = null;
    try {
      audio.node.disconnect(audio.tap);
    } catch {
      // already apart
    }
    audio.tap.disconnect();
    if (audio.ownContext) audio.context.close();
  }

  // Sends the blocks heard by now and moves time to the audio clock.
  pump_() {
    const audio = this.audio_;
    if (!audio) return;
    const heard = audio.context.currentTime - (audio.context.outputLatency || 0);
    while (audio.queue.length > 0 && audio.queue[0].end <= heard) {
      const block = audio.queue.shift();
      this.advanceTo(audio.start + block.end * 1000);
      this.send(block.samples, { channels: block.channels, sampleRate: audio.context.sampleRate });
    }
    this.advanceTo(audio.start + Math.max(0, heard) * 1000);
  }

  /** Frees the control; nothing of it may be called afterwards. */
  destroy() {
    if (!this.control_) return;
    this.stop();
    this.disconnect();
    M._vumara_destroy(this.control_);
    M._vumara_time_destroy(this.time_);
    this.control_ = 0;
    this.time_ = 0;
    this.samples_.free();
    this.frame_.free();
    this.shown_.free();
    M._free(this.out_);
    this.out_ = 0;
    this.image_ = null;
  }

  fitCanvas_() {
    if (this.canvas && this.raf_ === 0 && this.canvas.width !== this.width) this.draw();
  }

  size_() {
    this.alive_();
    check(M._vumara_size(this.control_, this.out_, this.out_ + 4));
  }

  alive_() {
    if (!this.control_) throw new VumaraError('the control has been destroyed', 6);
  }
}

const taps = new WeakMap();
/** The URL of the AudioWorklet processor ("vumara-tap"), for pages that add it themselves. */
export const tapModuleUrl = new URL('./tap-worklet.js', import.meta.url).href;

function addTap(context) {
  let added = taps.get(context);
  if (!added) {
    added = context.audioWorklet.addModule(tapModuleUrl);
    taps.set(context, added);
  }
  return added;
}
