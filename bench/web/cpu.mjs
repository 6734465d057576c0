// The page's CPU time showing the same audio at 1280 x 720, 60 frames a
// second, with <vumara-spectrum> and with npm's audiomotion-analyzer in its
// LED-bar mode, in headless Chromium (Debian's, through the package's
// playwright-core), in one run.
//   node bench/web/cpu.mjs [seconds per round]
//
// The measure is the CPU time of every Chromium process (the page's
// renderer, the GPU and audio processes, the browser), from the DevTools
// protocol's SystemInfo.getProcessInfo, over the same seconds of playing.
// The two draw differently: the control computes its frame in WebAssembly
// and hands the canvas finished pixels, while the analyser computes in
// JavaScript and asks the canvas for gradients, rectangles and text, which
// Chromium rasterises later and partly outside the page's thread. Time
// taken around each side's frame work in the page (performance.now()) or
// the main thread's task time alone would leave that raster out, so the
// whole browser's CPU time is the fair measure; the main thread's task time
// (Performance.getMetrics) is printed beside it. Both pages play the same
// looped signal to the speakers once, run the same frame counter, and are
// measured in alternating rounds; each side's median round counts.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const seconds = Number(process.argv[2] ?? 6);
const root = fileURLToPath(new URL('../../web/', import.meta.url));
const require = createRequire(join(root, 'package.json'));
const { chromium } = require('playwright-core');

// One page for either side: the same signal (tones gliding over noise,
// 4 s looped, stereo), played to the speakers, and a frame counter.
const page = (side) => `<!doctype html><meta charset="utf-8">
<body style="margin:0"><div id="box" style="width:1280px;height:720px"></div>
<script type="module">
const context = new AudioContext({ sampleRate: 44100 });
const frames = 4 * context.sampleRate;
const buffer = context.createBuffer(2, frames, context.sampleRate);
let seed = 12345;
const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32 - 0.5);
for (let c = 0; c < 2; ++c) {
  const data = buffer.getChannelData(c);
  let phase = 0;
  for (let i = 0; i < frames; ++i) {
    const t = i / context.sampleRate;
    phase += 2 * Math.PI * (110 * Math.pow(2, (t + c) % 4 * 2)) / context.sampleRate;
    data[i] = 0.4 * Math.sin(phase) + 0.2 * Math.sin(2 * Math.PI * 3000 * t) + 0.1 * noise();
  }
}
const source = context.createBufferSource();
source.buffer = buffer;
source.loop = true;
source.connect(context.destination);
const box = document.getElementById('box');
if (${JSON.stringify(side)} === 'vumara') {
  await import('/src/index.js');
  const element = document.createElement('vumara-spectrum');
  element.style.width = '1280px';
  element.style.height = '720px';
  box.append(element);
  await element.connect(source);
} else {
  const { default: AudioMotionAnalyzer } = await import('/node_modules/audiomotion-analyzer/src/audioMotion-analyzer.js');
  new AudioMotionAnalyzer(box, { source, connectSpeakers: false, mode: 3, ledBars: true, width: 1280, height: 720 });
}
source.start();
await context.resume();
window.frames_ = 0;
const count = () => { ++window.frames_; requestAnimationFrame(count); };
requestAnimationFrame(count);
window.ready = context.state;
</script>`;

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
  if (path === '/vumara' || path === '/audiomotion') {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(page(path.slice(1)));
    return;
  }
  try {
    const body = await readFile(join(root, path));
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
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
const system = await browser.newBrowserCDPSession();

async function processTimes() {
  const { processInfo } = await system.send('SystemInfo.getProcessInfo');
  return new Map(processInfo.map((p) => [p.id, p.cpuTime]));
}
function metric(metrics, name) {
  return metrics.find((m) => m.name === name).value;
}

async function round(side) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(error.message));
  await tab.goto(`${base}/${side}`);
  await tab.waitForFunction(() => window.ready, null, { timeout: 30000 });
  const state = await tab.evaluate(() => window.ready);
  if (state !== 'running') throw new Error(`${side}: the audio context is ${state}`);
  const session = await context.newCDPSession(tab);
  await session.send('Performance.enable');
  await tab.waitForTimeout(2000); // past loading and the first compilations
  const before = await processTimes();
  const metricsBefore = (await session.send('Performance.getMetrics')).metrics;
  const framesBefore = await tab.evaluate(() => window.frames_);
  const start = performance.now();
  await tab.waitForTimeout(seconds * 1000);
  const after = await processTimes();
  const elapsed = (performance.now() - start) / 1000;
  const metricsAfter = (await session.send('Performance.getMetrics')).metrics;
  const frames = (await tab.evaluate(() => window.frames_)) - framesBefore;
  if (errors.length) throw new Error(`${side}: ${errors.join('; ')}`);
  let cpu = 0;
  for (const [id, time] of after) if (before.has(id)) cpu += time - before.get(id);
  const task = metric(metricsAfter, 'TaskDuration') - metric(metricsBefore, 'TaskDuration');
  await context.close();
  return { cpu: (cpu / elapsed) * 1000, task: (task / elapsed) * 1000, fps: frames / elapsed };
}

const runs = { vumara: [], audiomotion: [] };
for (const side of ['vumara', 'audiomotion', 'audiomotion', 'vumara', 'vumara', 'audiomotion']) {
  runs[side].push(await round(side));
}
await browser.close();
server.close();

const median = (list, key) => list.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(list.length / 2)];
const rows = Object.fromEntries(Object.entries(runs).map(([side, list]) =>
  [side, { cpu: median(list, 'cpu'), task: median(list, 'task'), fps: median(list, 'fps') }]));
for (const [side, r] of Object.entries(rows)) {
  console.log(`cpu_${side} ${r.cpu.toFixed(1)} ms/s (main thread ${r.task.toFixed(1)} ms/s) at ${r.fps.toFixed(1)} frames/s`);
}
const ratio = rows.vumara.cpu / rows.audiomotion.cpu;
console.log(`cpu ratio vumara / audiomotion-analyzer ${ratio.toFixed(2)} (main thread ${
  (rows.vumara.task / rows.audiomotion.task).toFixed(2)}), target 0.5: ${ratio <= 0.5 ? 'within' : 'over'}`);
