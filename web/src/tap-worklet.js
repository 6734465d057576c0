// The AudioWorklet processor "vumara-tap": it turns the float samples of its
// input into blocks of 16-bit samples the way the vumara tool does (scaled by
// 32768, rounded to the nearest, ties to even, clipped; NaN is 0; more than
// two channels are mixed down to one), and posts each block with the audio
// clock's time at its end. It writes silence.
const kScale = 32768;

function to16(v) {
  if (Number.isNaN(v)) return 0;
  const scaled = v * kScale;
  let r = Math.round(scaled);
  if (r - scaled === 0.5 && r % 2 !== 0) r -= 1; // Math.round takes ties up: to even
  return r < -32768 ? -32768 : r > 32767 ? 32767 : r;
}

class VumaraTap extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blockFrames = options.processorOptions?.blockFrames ?? 2048;
    this.channels = 0;
    this.block = null;
    this.filled = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true;
    const sources = input.length;
    const channels = sources === 2 ? 2 : 1;
    if (channels !== this.channels) {
      this.channels = channels;
      this.block = new Int16Array(this.blockFrames * channels);
      this.filled = 0;
    }
    const frames = input[0].length;
    for (let f = 0; f < frames; ++f) {
      if (sources <= 2) {
        for (let c = 0; c < channels; ++c) this.block[this.filled * channels + c] = to16(input[c][f]);
      } else {
        let sum = 0;
        for (let c = 0; c < sources; ++c) sum += input[c][f];
        this.block[this.filled] = to16(sum / sources);
      }
      if (++this.filled === this.blockFrames) {
        const end = currentTime + (f + 1) / sampleRate;
        this.port.postMessage({ samples: this.block, channels, end }, [this.block.buffer]);
        this.block = new Int16Array(this.blockFrames * channels);
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor('vumara-tap', VumaraTap);
