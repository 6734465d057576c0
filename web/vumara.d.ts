// Types of the vumara package (src/index.js).

/** A refusal of the library, with its own message. */
export class VumaraError extends Error {
  /** The library's status (a vumara_status of include/vumara/vumara_c.h). */
  readonly status: number;
}

export interface PropertyDescription {
  /** "LineCount", as the tool and the automation interface name it. */
  readonly name: string;
  readonly type: 'integer' | 'colour' | 'boolean' | 'enumeration';
  /** Follows the audio's format (ArrayChannels, ArrayFrequency). */
  readonly readOnly: boolean;
}

/** Every property of the control, in the order of its interface. */
export const properties: readonly PropertyDescription[];
/** The library's version, "2.0.0". */
export const version: string;
/** The URL of the AudioWorklet processor "vumara-tap". */
export const tapModuleUrl: string;

/** A property's value in the tool's spelling: 32, "0x1F", "ltPolySpline", "#101018", true. */
export type PropertyValue = string | number | boolean;

export interface VumaraOptions {
  /** The picture's size in pixels (the canvas's size, else 402 x 152). */
  width?: number;
  height?: number;
  /** Properties set at once, by name. */
  properties?: Record<string, PropertyValue>;
  /** Frames in each block the audio tap sends (2048). */
  blockFrames?: number;
  /** Draw on every animation frame (true). */
  autoDraw?: boolean;
}

export interface LineReadings {
  /** Each line's level in dB (-91 is the floor), line 0 the lowest band. */
  levels: Float32Array;
  /** Each line's peak tick in dB. */
  ticks: Float32Array;
}

export interface LineBand {
  firstBin: number;
  lastBin: number;
  lowHz: number;
  centreHz: number;
  highHz: number;
}

export interface SampleFormat {
  /** 1 or 2 (interleaved left, right); 2 unless told. */
  channels?: number;
  /** In Hz; 44100 unless told. */
  sampleRate?: number;
}

export class Vumara {
  constructor(canvas: HTMLCanvasElement | OffscreenCanvas | null, options?: VumaraOptions);
  readonly canvas: HTMLCanvasElement | OffscreenCanvas | null;
  readonly width: number;
  readonly height: number;
  set(name: string, value: PropertyValue): void;
  get(name: string): string;
  resize(width: number, height: number): { width: number; height: number };
  snapSize(width: number, height: number): { width: number; height: number };
  send(samples: Int16Array, format?: SampleFormat): void;
  now(): number;
  advanceTo(ms: number): void;
  lines(): LineReadings;
  bands(blockFrames?: number, sampleRate?: number): (LineBand | null)[];
  saveRecord(): Uint8Array;
  loadRecord(record: Uint8Array): void;
  frame(): { data: Uint8ClampedArray; width: number; height: number };
  draw(): void;
  start(): void;
  stop(): void;
  connect(source: AudioNode | HTMLMediaElement | MediaStream, options?: { context?: BaseAudioContext }): Promise<void>;
  disconnect(): void;
  destroy(): void;
}

/** "FFTViewType" to "fft-view-type". */
export function attributeName(property: string): string;
/** "FFTViewType" to "fftViewType". */
export function propertyKey(property: string): string;

/** <vumara-spectrum>: attributes in kebab case (a removed one brings back the control's default), properties in camelCase, an `error` event for a refused value. */
export class VumaraSpectrum extends HTMLElement {
  readonly canvas: HTMLCanvasElement;
  readonly vumara: Vumara | null;
  connect(source: AudioNode | HTMLMediaElement | MediaStream, options?: { context?: BaseAudioContext }): Promise<void>;
  disconnect(): void;
  send(samples: Int16Array, format?: SampleFormat): void;
  lines(): LineReadings;
  bands(blockFrames?: number, sampleRate?: number): (LineBand | null)[];
  saveRecord(): Uint8Array;
  loadRecord(record: Uint8Array): void;
  backColor: string; borderStyle: string; borderColor: string;
  lineLowColor: string; lineMidColor: string; lineHighColor: string;
  backLineLowColor: string; backLineMidColor: string; backLineHighColor: string;
  tickDelayTime: number; tickReleaseTime: number; spotHeight: number; spotInterval: number;
  lineCount: number; midPoint: number; highPoint: number; lineInterval: number;
  yPos: string; xPos: string; borderWidth: number; autoRepaint: boolean; showTicks: boolean;
  fftWindowType: string; fftViewType: string; lineType: string; autoSize: boolean;
}

declare global {
  interface HTMLElementTagNameMap {
    'vumara-spectrum': VumaraSpectrum;
  }
}
