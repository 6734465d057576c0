// Pages on 127.0.0.1 in headless Chromium (Debian's, driven by
// playwright-core), for the browser tests and the web benchmark.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };

// Serves each request as `route` says for its normalised path: { html } is a
// page, { file } a file sent with the type its extension names (404 when it
// cannot be read). Resolves to the server and its base URL.
export async function serve(route) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const { html, file } = route(path);
    if (html !== undefined) {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(html);
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

// Chromium as both pages need it: no sandbox (it runs as any user) and audio
// that plays without a gesture.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
}
