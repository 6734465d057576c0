// The package in headless Chromium (Debian's, driven by playwright-core):
// frames against the native build's, attributes and refused values, a record
// made by the vumara tool, resizing under devicePixelRatio and AutoSize,
// teardown, the audio tap through an OfflineAudioContext, and a screenshot.
//   VUMARA_NATIVE_DUMPS=dir VUMARA_TOOL=path node test/run.js
// VUMARA_NATIVE_DUMPS holds what the native vumara_engine_dump wrote;
// VUMARA_TOOL is the native vumara program. Pages are served on 127.0.0.1.
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = fileURLToPath(new URL('..', import.meta.url));
const out = join(root, 'test', 'out');
mkdirSync(out, { recursive: true });
const dumps = process.env.VUMARA_NATIVE_DUMPS;
const tool = process.env.VUMARA_TOOL;
if (!dumps || !existsSync(join(dumps, 'standard.bin')) || !tool) {
  console.error('set VUMARA_NATIVE_DUMPS (the native engine dumps) and VUMARA_TOOL (the native vumara)');
  process.exit(2);
}
// The package as npm packs it, unpacked where a page outside the tree finds it.
const packed = execFileSync('npm', ['pack', '--silent', '--pack-destination', out], { cwd: root }).toString().trim();
execFileSync('rm', ['-rf', join(out, 'outside')]);
mkdirSync(join(out, 'outside', 'node_modules', 'vumara'), { recursive: true });
execFileSync('tar', ['-xzf', join(out, packed), '-C', join(out, 'outside', 'node_modules', 'vumara'),
  '--strip-components=1']);
execFileSync(tool, ['record', '-y', '--set', 'LineCount=32', '--set', 'LineType=ltPolySpline', '--set',
  'BackColor=#101018', '-o', join(out, 'look.rec')]);

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
  let file;
  if (path.startsWith('/native/')) file = join(dumps, path.slice(8));
  else if (path === '/look.rec') file = join(out, 'look.rec');
  else if (path.startsWith('/outside/')) file = join(out, path);
  else if (path === '/') file = null;
  else file = join(root, path);
  if (file === null) {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><meta charset="utf-8"><body style="margin:0"></body>');
    return;
  }
  try {
    const body = readFileSync(file);
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});
let passed = 0;
let failed = 0;
const pageErrors = [];

async function freshPage(options = {}) {
  const context = await browser.newContext({ deviceScaleFactor: options.deviceScaleFactor ?? 1 });
  const page = await context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${base}/`);
  await page.evaluate(async () => {
    window.vumara = await import('/src/index.js');
  });
  return page;
}

async function check(name, body) {
  try {
    await body();
    ++passed;
    console.log(`ok   ${name}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// The element fed the native dump's signal: after each block its canvas, read
// back, holds the native build's pixels, and its lines the native levels.
for (const c of [
  { name: 'standard', width: 402, height: 152, lines: 100, attributes: {} },
  { name: 'hd-spline', width: 1280, height: 720, lines: 200, attributes: { 'line-type': 'ltPolySpline', 'line-count': '200' } },
]) {
  await check(`the canvas holds the native frames (${c.name}, ${c.width} x ${c.height})`, async () => {
    const page = await freshPage();
    const result = await page.evaluate(async (c) => {
      const element = document.createElement('vumara-spectrum');
      element.style.width = `${c.width}px`;
      element.style.height = `${c.height}px`;
      for (const [name, value] of Object.entries(c.attributes)) element.setAttribute(name, value);
      document.body.append(element);
      element.vumara.stop(); // the test draws each frame itself
      const signal = new Int16Array(await (await fetch('/native/signal.s16')).arrayBuffer());
      const dump = new DataView(await (await fetch(`/native/${c.name}.bin`)).arrayBuffer());
      const context = element.canvas.getContext('2d');
      const perBlock = 2048 * 2;
      let offset = 8;
      const problems = [];
      for (let block = 0; block < 6; ++block) {
        element.send(signal.subarray(block * perBlock, (block + 1) * perBlock), { channels: 2, sampleRate: 44100 });
        const { levels, ticks } = element.lines();
        for (let i = 0; i < c.lines; ++i) {
          if (dump.getFloat32(offset + 8 * i, true) !== levels[i] || dump.getFloat32(offset + 8 * i + 4, true) !== ticks[i]) {
            problems.push(`block ${block} line ${i}: ${levels[i]}/${ticks[i]}`);
            break;
          }
        }
        offset += c.lines * 8;
        element.vumara.draw();
        const shown = context.getImageData(0, 0, c.width, c.height).data;
        let differing = 0;
        for (let p = 0; p < c.width * c.height; ++p) {
          const native = dump.getUint32(offset + 4 * p, true);
          if (shown[4 * p] !== ((native >> 16) & 255) || shown[4 * p + 1] !== ((native >> 8) & 255) ||
              shown[4 * p + 2] !== (native & 255) || shown[4 * p + 3] !== 255) ++differing;
        }
        offset += c.width * c.height * 4;
        if (differing) problems.push(`block ${block}: ${differing} pixels differ`);
      }
      return { problems, canvas: [element.canvas.width, element.canvas.height] };
    }, c);
    expect(result.canvas[0] === c.width && result.canvas[1] === c.height, `canvas ${result.canvas}`);
    expect(result.problems.length === 0, result.problems.join('; '));
    if (c.name === 'hd-spline') await page.screenshot({ path: join(out, 'element.png') });
    await page.context().close();
  });
}

await check('attributes take the tool\'s spellings; JS properties are camelCase; a refused value fires error and changes nothing', async () => {
  const page = await freshPage();
  const result = await page.evaluate(() => {
    const element = document.createElement('vumara-spectrum');
    element.setAttribute('line-count', '32');
    element.setAttribute('back-color', '#101018');
    element.setAttribute('fft-view-type', 'fftViewNormal');
    element.setAttribute('show-ticks', 'off');
    document.body.append(element);
    const errors = [];
    element.addEventListener('error', (event) => errors.push(event.message));
    const before = element.vumara.saveRecord().join();
    element.setAttribute('line-type', 'ltBogus');
    element.lineCount = 'many';
    const afterBad = element.vumara.saveRecord().join();
    element.lineType = 'ltPolygon';
    element.autoSize = true;
    return {
      lineCount: element.lineCount, backColor: element.backColor, fftViewType: element.fftViewType,
      showTicks: element.showTicks, lineType: element.lineType, autoSize: element.autoSize,
      attribute: element.getAttribute('line-type'), errors, unchanged: before === afterBad,
    };
  });
  expect(result.lineCount === 32 && result.backColor === '#101018' && result.fftViewType === 'fftViewNormal' &&
         result.showTicks === false, JSON.stringify(result));
  expect(result.lineType === 'ltPolygon' && result.attribute === 'ltPolygon' && result.autoSize === true,
         JSON.stringify(result));
  expect(result.errors.length === 2 && result.errors[0].startsWith('LineType takes one of ltStandart') &&
         result.errors[1].includes('LineCount'), JSON.stringify(result.errors));
  expect(result.unchanged, 'a refused value changed the record');
  await page.context().close();
});

await check('a removed attribute brings its property back to the control\'s default', async () => {
  const page = await freshPage();
  const result = await page.evaluate(() => {
    const plain = document.createElement('vumara-spectrum');
    const element = document.createElement('vumara-spectrum');
    const attributes = { 'line-count': '32', 'back-color': '#101018', 'show-ticks': 'off', 'fft-view-type': 'fftViewNormal' };
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    document.body.append(plain, element);
    element.lineType = 'ltPolySpline'; // set after connecting, through the JS property
    const set = element.vumara.saveRecord().join() !== plain.vumara.saveRecord().join();
    for (const name of [...Object.keys(attributes), 'line-type']) element.removeAttribute(name);
    // A refused value leaves the property as it was; removing it then still
    // brings the default back.
    const errors = [];
    element.addEventListener('error', (event) => errors.push(event.message));
    element.lineCount = 48;
    element.setAttribute('line-count', 'many');
    const kept = element.lineCount;
    element.removeAttribute('line-count');
    return {
      set, kept, errors: errors.length, same: element.vumara.saveRecord().join() === plain.vumara.saveRecord().join(),
      lineCount: [element.lineCount, plain.lineCount], lineType: [element.lineType, plain.lineType],
      backColor: [element.backColor, plain.backColor], showTicks: [element.showTicks, plain.showTicks],
    };
  });
  expect(result.set && result.kept === 48 && result.errors === 1, JSON.stringify(result));
  expect(result.same && result.lineCount[0] === result.lineCount[1] && result.lineType[0] === result.lineType[1] &&
         result.backColor[0] === result.backColor[1] && result.showTicks[0] === result.showTicks[1], JSON.stringify(result));
  await page.context().close();
});

await check('a record made by `vumara record` loads in the page and saves back the same bytes', async () => {
  const page = await freshPage();
  const result = await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch('/look.rec')).arrayBuffer());
    // The class keeps the record's size; the element takes its box's.
    const control = new window.vumara.Vumara(null);
    control.loadRecord(bytes);
    const same = control.saveRecord().join() === bytes.join();
    control.destroy();
    const element = document.createElement('vumara-spectrum');
    document.body.append(element);
    element.loadRecord(bytes);
    const before = element.saveRecord().join();
    let refused = '';
    try {
      element.loadRecord(bytes.subarray(0, 100));
    } catch (error) {
      refused = error.message;
    }
    return { length: bytes.length, same, lineCount: element.lineCount, lineType: element.lineType,
             backColor: element.backColor, refused, unchanged: element.saveRecord().join() === before };
  });
  expect(result.length === 162 && result.same, JSON.stringify(result));
  expect(result.lineCount === 32 && result.lineType === 'ltPolySpline' && result.backColor === '#101018',
         JSON.stringify(result));
  expect(result.refused.length > 0 && result.unchanged, 'a short record was taken');
  await page.context().close();
});

await check('the canvas follows the element\'s box and devicePixelRatio, and AutoSize snaps it', async () => {
  const page = await freshPage({ deviceScaleFactor: 2 });
  const result = await page.evaluate(async () => {
    const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const element = document.createElement('vumara-spectrum');
    element.style.width = '300px';
    element.style.height = '100px';
    document.body.append(element);
    await frames();
    const first = [element.canvas.width, element.canvas.height];
    element.style.width = '410px';
    element.style.height = '150px';
    await frames();
    const second = [element.canvas.width, element.canvas.height];
    element.setAttribute('line-count', '40');
    element.autoSize = true;
    await frames();
    const snapped = [element.canvas.width, element.canvas.height];
    const expected = element.vumara.snapSize(820, 300);
    return { first, second, snapped, expected: [expected.width, expected.height], style: element.canvas.style.width };
  });
  expect(result.first.join() === '600,200', `first ${result.first}`);
  expect(result.second.join() === '820,300', `second ${result.second}`);
  expect(result.snapped.join() === result.expected.join() && result.snapped.join() !== '820,300',
         `snapped ${result.snapped} expected ${result.expected}`);
  expect(result.style === `${result.snapped[0] / 2}px`, `style ${result.style}`);
  await page.context().close();
});

await check('an element removed from the page frees its control, and many come and go', async () => {
  const page = await freshPage();
  const result = await page.evaluate(async () => {
    let freed = true;
    for (let i = 0; i < 60; ++i) {
      const element = document.createElement('vumara-spectrum');
      element.style.width = '640px';
      element.style.height = '360px';
      document.body.append(element);
      element.send(new Int16Array(4096).fill(1000 * (i % 7)), { channels: 2, sampleRate: 48000 });
      element.remove();
      freed = freed && element.vumara === null;
    }
    const v = new window.vumara.Vumara(null, { width: 64, height: 32 });
    v.destroy();
    let afterDestroy = '';
    try {
      v.lines();
    } catch (error) {
      afterDestroy = error.message;
    }
    return { freed, afterDestroy };
  });
  expect(result.freed, 'a removed element kept its control');
  expect(result.afterDestroy.includes('destroyed'), result.afterDestroy);
  await page.context().close();
});

await check('the audio tap turns floats into the tool\'s 16-bit blocks (OfflineAudioContext)', async () => {
  const page = await freshPage();
  const result = await page.evaluate(async () => {
    const rate = 48000;
    const frames = 4096;
    const context = new OfflineAudioContext(2, frames + 256, rate);
    const buffer = context.createBuffer(2, frames, rate);
    const expected = new Int16Array(frames * 2);
    for (let c = 0; c < 2; ++c) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < frames; ++i) {
        // Whole 16-bit values, halves (ties to even), and values past full scale.
        const k = (i * 37 + c * 11) % 70001 - 35000;
        data[i] = (k + (i % 3 === 0 ? 0.5 : 0)) / 32768;
        const v = Math.fround(data[i]) * 32768;
        let r = Math.round(v);
        if (r - v === 0.5 && r % 2 !== 0) r -= 1;
        expected[i * 2 + c] = Math.max(-32768, Math.min(32767, r));
      }
    }
    await context.audioWorklet.addModule(window.vumara.tapModuleUrl);
    const tap = new AudioWorkletNode(context, 'vumara-tap', {
      channelCount: 2, channelCountMode: 'explicit', outputChannelCount: [1], processorOptions: { blockFrames: 1024 },
    });
    const blocks = [];
    tap.port.onmessage = (event) => blocks.push(event.data);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(tap);
    tap.connect(context.destination);
    source.start();
    await context.startRendering();
    await new Promise((resolve) => setTimeout(resolve, 200));
    const got = new Int16Array(frames * 2);
    let at = 0;
    for (const block of blocks.slice(0, 4)) {
      got.set(block.samples, at);
      at += block.samples.length;
    }
    let differing = 0;
    for (let i = 0; i < expected.length; ++i) if (got[i] !== expected[i]) ++differing;
    return { blocks: blocks.length, channels: blocks[0]?.channels, ends: blocks.slice(0, 4).map((b) => Math.round(b.end * rate)),
             differing };
  });
  expect(result.blocks >= 4 && result.channels === 2, JSON.stringify(result));
  expect(result.ends.join() === '1024,2048,3072,4096', `block ends ${result.ends}`);
  expect(result.differing === 0, `${result.differing} samples differ`);
  await page.context().close();
});

await check('a page outside the tree uses the package from its tarball', async () => {
  const page = await freshPage();
  const result = await page.evaluate(async () => {
    const { Vumara, version } = await import('/outside/node_modules/vumara/src/index.js');
    const control = new Vumara(null, { width: 200, height: 100, properties: { LineCount: 20 } });
    control.send(new Int16Array(2048).map((_, i) => Math.round(8000 * Math.sin(i / 5))), { channels: 1 });
    const { levels } = control.lines();
    const lit = levels.some((level) => level > -91);
    control.destroy();
    return { version, lit, defined: !!customElements.get('vumara-spectrum') };
  });
  expect(result.version === '2.0.0' && result.lit && result.defined, JSON.stringify(result));
  await page.context().close();
});

await browser.close();
server.close();
await check('no page raised an uncaught error', async () => {
  expect(pageErrors.length === 0, pageErrors.join('; '));
});
console.log(`web-browser: ${passed} of ${passed + failed} checks passed`);
process.exit(failed === 0 ? 0 : 1);
