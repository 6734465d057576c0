// Runs the web build's benchmark program in headless Chromium (Debian's,
// through the package's playwright-core) and prints its lines.
//   node bench/web/chromium.mjs build/web/bench/web
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';
import { createRequire } from 'node:module';

const dir = process.argv[2];
const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
// Cross-origin isolated, so that the page's clock ticks in 5 us rather
// than the 100 us of other pages, which would round a case's times to a
// few steps.
const isolated = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };
const server = createServer(async (request, response) => {
  const path = normalize(new URL(request.url, 'http://127.0.0.1').pathname);
  if (path === '/') {
    response.writeHead(200, { 'content-type': 'text/html', ...isolated });
    response.end('<!doctype html><script src="/vumara_web_bench.js"></script>');
    return;
  }
  try {
    const body = await readFile(join(dir, path));
    response.writeHead(200, {
      'content-type': path.endsWith('.wasm') ? 'application/wasm' : 'text/javascript',
      ...isolated,
    });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
const lines = [];
const done = new Promise((resolve) => {
  page.on('console', (message) => {
    const text = message.text();
    if (/^\S+ \d+$/.test(text)) lines.push(text);
    if (text.startsWith('repaint_1280x720_ltPolySpline')) resolve();
  });
});
await page.goto(`http://127.0.0.1:${server.address().port}/`);
if (!(await page.evaluate(() => crossOriginIsolated))) throw new Error('the page is not cross-origin isolated');
await Promise.race([done, new Promise((_, reject) => setTimeout(() => reject(new Error('no result in 120 s')), 120000))]);
await browser.close();
server.close();
console.log(lines.join('\n'));
