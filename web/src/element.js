// <vumara-spectrum>: the control as an element. One attribute per property in
// kebab case (line-count, back-color, fft-view-type) taking the tool's
// spellings, the same in camelCase as JS properties (lineCount); a value the
// library refuses fires an `error` event with its message and changes
// nothing; a removed attribute brings its property back to a new control's
// value. The canvas follows the element's box and devicePixelRatio; under
// AutoSize the control snaps to whole lines as on every other build.
import { Vumara, VumaraError, properties } from './vumara.js';

/** "FFTViewType" to "fft-view-type". */
export function attributeName(property) {
  return property.replace(/([A-Z]+)([A-Z][a-z])/g, '$1-$2').replace(/([a-z0-9])([A-Z])/g, '$1-$2').toLowerCase();
}
/** "FFTViewType" to "fftViewType". */
export function propertyKey(property) {
  return property.replace(/^[A-Z]+(?=[A-Z][a-z])|^[A-Z]/, (m) => m.toLowerCase());
}

const writable = properties.filter((p) => !p.readOnly);
const byAttribute = new Map(writable.map((p) => [attributeName(p.name), p]));

// Where there are no elements (node, a worker) the class still loads, unused.
const Base = typeof HTMLElement === 'function' ? HTMLElement : class {};

export class VumaraSpectrum extends Base {
  static get observedAttributes() {
    return [...byAttribute.keys()];
  }

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = '<style>:host{display:block;position:relative;width:402px;height:152px;overflow:hidden}' +
      'canvas{display:block}</style><canvas part="canvas"></canvas>';
    this.canvas = root.querySelector('canvas');
    this.vumara = null;
    this.defaults_ = null;
    this.observer_ = null;
  }

  connectedCallback() {
    if (this.vumara) return;
    const { width, height } = this.pixelSize_();
    this.vumara = new Vumara(this.canvas, { width, height });
    // A new control's values, which a removed attribute brings back.
    this.defaults_ = new Map(writable.map((p) => [p.name, this.vumara.get(p.name)]));
    for (const [attribute, property] of byAttribute) {
      const value = this.getAttribute(attribute);
      if (value !== null) this.apply_(property, value);
    }
    this.fit_();
    if (typeof ResizeObserver === 'function') {
      this.observer_ = new ResizeObserver(() => this.fit_());
      this.observer_.observe(this);
    }
  }

  disconnectedCallback() {
    if (this.observer_) this.observer_.disconnect();
    this.observer_ = null;
    if (this.vumara) this.vumara.destroy();
    this.vumara = null;
    this.defaults_ = null;
  }

  attributeChangedCallback(attribute, old, value) {
    if (!this.vumara || value === old) return;
    const property = byAttribute.get(attribute);
    this.apply_(property, value ?? this.defaults_.get(property.name));
    this.fit_();
  }

  /** The control's picture size for the element's box at this devicePixelRatio. */
  pixelSize_() {
    const ratio = globalThis.devicePixelRatio || 1;
    const box = this.getBoundingClientRect();
    return {
      width: Math.min(8192, Math.max(1, Math.round(box.width * ratio))),
      height: Math.min(8192, Math.max(1, Math.round(box.height * ratio))),
    };
  }

  fit_() {
    if (!this.vumara) return;
    const { width, height } = this.pixelSize_();
    // The snapped size asked for directly: a control asked for the size it
    // already has changes nothing, also when AutoSize has just been set.
    const snapped = this.vumara.snapSize(width, height);
    const size = this.vumara.resize(snapped.width, snapped.height);
    const ratio = globalThis.devicePixelRatio || 1;
    // The canvas shows the size the control took (smaller under AutoSize).
    this.canvas.style.width = `${size.width / ratio}px`;
    this.canvas.style.height = `${size.height / ratio}px`;
    this.vumara.draw();
  }

  apply_(property, value) {
    try {
      this.vumara.set(property.name, value);
    } catch (error) {
      if (!(error instanceof VumaraError)) throw error;
      this.dispatchEvent(new ErrorEvent('error', { message: error.message, error }));
    }
  }

  connect(source, options) {
    return this.vumara.connect(source, options);
  }
  disconnect() {
    this.vumara?.disconnect();
  }
  send(samples, format) {
    this.vumara.send(samples, format);
  }
  lines() {
    return this.vumara.lines();
  }
  bands(blockFrames, sampleRate) {
    return this.vumara.bands(blockFrames, sampleRate);
  }
  saveRecord() {
    return this.vumara.saveRecord();
  }
  loadRecord(bytes) {
    this.vumara.loadRecord(bytes);
    this.fit_();
  }
}

// lineCount, backColor, fftViewType...: read as the library gives them (numbers
// for integers, true/false for booleans, text otherwise), written through the
// attribute.
for (const property of writable) {
  const attribute = attributeName(property.name);
  Object.defineProperty(VumaraSpectrum.prototype, propertyKey(property.name), {
    get() {
      const text = this.vumara ? this.vumara.get(property.name) : this.getAttribute(attribute);
      if (text === null) return null;
      if (property.type === 'integer') return Number(text);
      if (property.type === 'boolean') return text === 'true';
      return text;
    },
    set(value) {
      this.setAttribute(attribute, String(value));
    },
  });
}

if (typeof customElements !== 'undefined' && !customElements.get('vumara-spectrum')) {
  customElements.define('vumara-spectrum', VumaraSpectrum);
}
