// A page's use of the package, checked against its declarations (vumara.d.ts)
// by `tsc --noEmit -p test/types`; nothing here runs. The package is imported
// by its own name, through package.json's exports, as a page outside finds it.
import { Vumara, VumaraError, VumaraSpectrum, properties, tapModuleUrl, version, attributeName, propertyKey } from 'vumara';
import type { LineBand, LineReadings, PropertyValue, VumaraOptions } from 'vumara';

export async function usage(canvas: HTMLCanvasElement, media: HTMLMediaElement, context: AudioContext): Promise<void> {
  const options: VumaraOptions = { width: 1280, height: 720, properties: { LineCount: 64, ShowTicks: true }, autoDraw: false };
  const vumara = new Vumara(canvas, options);
  vumara.set('LineType', 'ltPolySpline');
  const count: string = vumara.get('LineCount');
  const size: { width: number; height: number } = vumara.resize(vumara.snapSize(640, 360).width, 360);
  vumara.send(new Int16Array(4096), { channels: 2, sampleRate: 44100 });
  const readings: LineReadings = vumara.lines();
  const levels: Float32Array = readings.levels;
  const bands: (LineBand | null)[] = vumara.bands(2048, 48000);
  const record: Uint8Array = vumara.saveRecord();
  vumara.loadRecord(record);
  const frame = vumara.frame();
  const pixels: Uint8ClampedArray = frame.data;
  await vumara.connect(media, { context });
  vumara.disconnect();
  vumara.destroy();
  try {
    new Vumara(null).set('LineCount', 'many');
  } catch (error) {
    if (error instanceof VumaraError) console.log(error.status, error.message);
  }

  const element = document.createElement('vumara-spectrum');
  const typed: VumaraSpectrum = element;
  typed.lineCount = 32;
  typed.backColor = '#101018';
  typed.showTicks = false;
  const type: string = typed.lineType;
  await typed.connect(context.createGain());
  typed.vumara?.draw();

  for (const property of properties) {
    const value: PropertyValue = property.type === 'integer' ? 1 : property.readOnly;
    console.log(attributeName(property.name), propertyKey(property.name), value);
  }
  console.log(version, tapModuleUrl, count, size, levels, bands, pixels, type);

  // @ts-expect-error a record is bytes
  vumara.loadRecord([1, 2, 3]);
  // @ts-expect-error samples are 16-bit
  vumara.send(new Float32Array(16));
  // @ts-expect-error the line count is a number
  typed.lineCount = '32';
  // @ts-expect-error no such property
  typed.lineColour = '#000000';
}
