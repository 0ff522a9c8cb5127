// The live server as another program or web page on the same machine finds it: what it
// refuses, that a refusal changes nothing, and that nothing a request carries ends the session.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Page, assertReplays, bound, examples, launchBrowser, startLive, stopAll, waitIn, within } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(stopAll);
after(async () => { await browser?.close(); });

// One request written as raw bytes, so that it may carry what fetch never sends; its status and
// body, or null when the server closed without answering.
function raw(port, head, body = Buffer.alloc(0)) {
  return new Promise((resolve, reject) => {
    const s = connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => { s.destroy(); reject(new Error(`no answer within ${bound.step} ms to ${head.split('\r\n')[0]}`)); }, bound.step);
    const done = () => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString('latin1');
      const m = text.match(/^HTTP\/1\.1 (\d+)/);
      resolve(m ? { status: Number(m[1]), body: text.slice(text.indexOf('\r\n\r\n') + 4) } : null);
    };
    // A whole answer ends the wait: the server keeps a connection whose request it could not read.
    s.on('data', (d) => {
      chunks.push(d);
      const text = Buffer.concat(chunks).toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      const length = text.slice(0, end).match(/\r\nContent-Length: (\d+)/i);
      if (end >= 0 && length && text.length - end - 4 >= Number(length[1])) {
        s.destroy();
        done();
      }
    });
    s.on('error', () => {});
    s.on('close', done);
    s.write(Buffer.concat([Buffer.from(head, 'latin1'), body]));
  });
}

function request(live, { method = 'GET', path = '/state', headers = {}, body = '' }) {
  const b = Buffer.isBuffer(body) ? body : Buffer.from(body);
  const h = { Host: `127.0.0.1:${live.port}`, Connection: 'close', ...headers };
  if (method === 'POST' && !('Content-Length' in h) && !('Transfer-Encoding' in h)) h['Content-Length'] = String(b.length);
  const lines = Object.entries(h).filter(([, v]) => v !== undefined).map(([k, v]) => `${k}: ${v}\r\n`).join('');
  return raw(live.port, `${method} ${path} HTTP/1.1\r\n${lines}\r\n`, b);
}

// What a refusal must leave as it was: the state the page shows and the recording.
async function snapshot(live) {
  const state = await (await live.call('state?after=0&wait=20000')).json();
  return { version: state.version, turn: state.turn, recording: await (await live.call('session.json')).text() };
}

function rss(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return Number(m[1]) * 1024;
}

// A page of another program on this machine, on a port of its own.
async function otherSite(html) {
  const server = createServer((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end(html); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  server.unref();  // a test that fails leaves nothing to wait for
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

test('a page on another port frames the live page over a lure: the frame stays empty and a click quits nothing', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  // The worst case: the framing page even knows the address with the secret.
  const site = await otherSite(`<!doctype html><button id="lure" style="position:absolute;left:0;top:0;width:1400px;height:900px">Win a prize</button>
    <iframe id="f" src="${live.url}" style="position:absolute;left:0;top:0;width:1400px;height:900px;opacity:0.01;border:0"
      onload="document.title='loaded'"></iframe>`);
  const lure = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const framed = [];
  lure.on('response', (r) => { if (r.url().startsWith(live.base)) framed.push(r.headers()); });
  await lure.goto(site.url);
  await waitIn(lure, 'the frame to load', () => document.title === 'loaded');
  for (const f of lure.frames()) assert.equal(await f.$('#quit'), null, `the live page shows in a frame at ${f.url()}`);
  assert.ok(framed.length > 0 && framed.every((h) => h['x-frame-options'] === 'DENY' && /frame-ancestors 'none'/.test(h['content-security-policy'])));
  const quit = await p.page.locator('header #quit').boundingBox();
  await lure.mouse.click(quit.x + quit.width / 2, quit.y + quit.height / 2);
  const s = await (await live.call('state')).json();
  assert.equal(s.quitting, false);
  assert.equal(s.turn, 'selection');
  await lure.close();
  await site.close();
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
});

test('without the session\'s secret nothing is read or changed; a refusal changes nothing', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  const before = await snapshot(live);
  const act = JSON.stringify({ version: before.version, pass: { pick: ['L1', 'A1', 'L2'] } });
  const json = { 'Content-Type': 'application/json' };
  const wrong = live.token.replace(/^./, (c) => (c === 'a' ? 'b' : 'a'));
  const cases = [
    ['GET /', { path: '/' }, 403],
    ['GET /state', { path: '/state' }, 403],
    ['GET /session.json', { path: '/session.json' }, 403],
    ['GET /page.json', { path: '/page.json' }, 403],
    ['GET /picks', { path: '/picks' }, 403],
    ['GET /events', { path: '/events' }, 403],
    ['GET /state with a wrong token', { path: `/state?token=${wrong}` }, 403],
    ['GET /state with a short token', { path: `/state?token=${live.token.slice(0, 10)}` }, 403],
    ['POST /act', { method: 'POST', path: '/act', headers: json, body: act }, 403],
    ['POST /act with a wrong token', { method: 'POST', path: '/act', headers: { ...json, 'X-Session-Token': wrong }, body: act }, 403],
    ['POST /quit', { method: 'POST', path: '/quit', headers: json, body: '{}' }, 403],
    ['POST /view', { method: 'POST', path: '/view', headers: json, body: '{"normal":[1,0,0]}' }, 403],
    ['POST /picks', { method: 'POST', path: '/picks', headers: json, body: '{"version":1,"pick":["L1"]}' }, 403],
  ];
  for (const [what, req, status] of cases) {
    const r = await request(live, req);
    assert.equal(r?.status, status, what);
    assert.match(JSON.parse(r.body).error, /token|own page/, what);
  }
  // With the secret, what is refused is refused all the same and changes nothing either.
  const t = { 'X-Session-Token': live.token };
  const refused = [
    ['a type that merely starts as JSON', { method: 'POST', path: '/act', headers: { ...t, 'Content-Type': 'application/jsonp' }, body: act }, 415],
    ['a compressed body', { method: 'POST', path: '/act', headers: { ...t, ...json, 'Content-Encoding': 'gzip' }, body: act }, 415],
    ['a chunked body', { method: 'POST', path: '/act', headers: { ...t, ...json, 'Transfer-Encoding': 'chunked' },
      body: '7\r\n{"a":1}\r\n0\r\n\r\n' }, 411],
    ['a body without its length', { method: 'POST', path: '/act', headers: { ...t, ...json, 'Content-Length': undefined, 'Transfer-Encoding': undefined, Connection: 'close' }, body: '' }, 411],
    ['a pass with its own dialog steps', { method: 'POST', path: '/act', headers: { ...t, ...json },
      body: JSON.stringify({ version: before.version, pass: { pick: ['L1'], dialog: [{ DISTANCE: 5 }, 'OK'] } }) }, 400],
    ['a pass with a note', { method: 'POST', path: '/act', headers: { ...t, ...json },
      body: JSON.stringify({ version: before.version, pass: { pick: ['L1'], note: 'x' } }) }, 400],
    ['an action nested 5000 deep', { method: 'POST', path: '/act', headers: { ...t, ...json },
      body: `{"version":${before.version},"pass":${'['.repeat(5000)}${']'.repeat(5000)}}` }, 400],
    ['a path that is not UTF-8', { path: `/%FF?token=${live.token}` }, 404],
    ['a path cut inside a character', { path: `/%e3%81?token=${live.token}` }, 404],
    ['a Host that is not UTF-8', { path: `/state?token=${live.token}`, headers: { Host: '127.0.0.1:\xff\xfe' } }, 403],
    ['an Origin that is not UTF-8', { path: `/state?token=${live.token}`, headers: { Origin: 'http://\xe3\x81' } }, 403],
    ['another site\'s page', { path: `/state?token=${live.token}`, headers: { 'Sec-Fetch-Site': 'same-site' } }, 403],
    ['another method', { method: 'PUT', path: `/act?token=${live.token}` }, 405],
    ['headers longer than the server reads', { path: `/state?token=${live.token}`, headers: { 'X-Big': 'b'.repeat(20000) } }, 431],
  ];
  for (const [what, req, status] of refused) {
    const r = await request(live, req);
    assert.equal(r?.status, status, `${what}: ${r?.body}`);
    assert.ok(JSON.parse(r.body).error, what);
  }
  assert.deepEqual(await snapshot(live), before, 'a refused request changed the state or the recording');
  assert.equal(live.proc.exitCode, null, 'the session goes on');
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.button('Cancel');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
});

test('another site\'s page that opens and drops the event stream does not end the session', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  // An image asks without an Origin; even knowing the secret, another port is another site.
  const site = await otherSite(`<!doctype html><img src="${live.base}events?token=${live.token}">`);
  const other = await browser.newPage();
  // The browser may block what it gets as no image: then the request fails instead.
  const answered = new Promise((resolve) => {
    other.on('response', (r) => { if (r.url().startsWith(live.base)) resolve(r.status()); });
    other.on('requestfailed', (r) => { if (r.url().startsWith(live.base)) resolve(r.failure()?.errorText); });
  });
  await other.goto(site.url);
  const status = await within(answered, 'the image\'s request to be answered');
  await other.close();
  await site.close();
  assert.notEqual(status, 200);
  // Longer than the close grace and a round of the watch: the server's own long poll times it.
  const s = await (await live.call('state?after=1000&wait=3000')).json();
  assert.equal(s.quitting, false, live.stderr());
  assert.equal(live.proc.exitCode, null, live.stderr());
  const p = await Page.open(browser, live);
  const { code } = await p.quit();
  assert.equal(code, 0);
  assert.match(live.stderr(), /the person quit/);
});

test('a chunked body is refused before it is read: 411, and the runner\'s memory does not grow', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const before = await snapshot(live);
  const rssBefore = rss(live.proc.pid);
  let sent = 0;
  const answer = await within(new Promise((resolve) => {
    const s = connect(live.port, '127.0.0.1');
    let text = '';
    s.on('data', (d) => { text += d.toString('latin1'); });
    s.on('error', () => {});
    s.on('close', () => resolve(text));
    s.write(`POST /act HTTP/1.1\r\nHost: 127.0.0.1:${live.port}\r\nX-Session-Token: ${live.token}\r\n`
      + 'Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n');
    // 128 MB in chunks of 1 MB, as long as the server takes them.
    const chunk = Buffer.concat([Buffer.from('100000\r\n'), Buffer.alloc(0x100000, 0x20), Buffer.from('\r\n')]);
    const more = () => {
      while (sent < 128 && !s.destroyed) {
        ++sent;
        if (!s.write(chunk)) return s.once('drain', more);
      }
      if (!s.destroyed) s.end('0\r\n\r\n');
    };
    more();
  }), 'the chunked body to be answered');
  // The answer is the 411, or the server stopped taking the body long before its end.
  assert.ok(/^HTTP\/1\.1 411/.test(answer) || (answer === '' && sent < 128), `${sent} MB sent; the answer: ${answer.slice(0, 200)}`);
  const grown = rss(live.proc.pid) - rssBefore;
  assert.ok(grown < 32 * 1024 * 1024, `the runner grew by ${Math.round(grown / 1048576)} MB`);
  assert.deepEqual(await snapshot(live), before);
  live.proc.kill('SIGINT');
  assert.equal((await live.exited).code, 0, live.stderr());
});

// Writes `head` then `piece` over and over, up to `total` bytes, as long as the server takes them,
// after the request `first` (when given) is answered on the same connection; what the server
// answered, how much was sent, and the runner's memory at the end, read before the socket
// closes when all was sent: a line the server holds is let go once its socket ends.
function flood(live, first, head, piece, total) {
  return new Promise((resolve) => {
    const s = connect(live.port, '127.0.0.1');
    let text = '', sent = 0, memory = 0;
    s.on('data', (d) => { text += d.toString('latin1'); });
    s.on('error', () => {});
    s.on('close', () => resolve({ text, sent, memory: memory || rss(live.proc.pid) }));
    const more = () => {
      while (sent < total && !s.destroyed) {
        sent += piece.length;
        if (!s.write(piece)) return s.once('drain', more);
      }
      if (!s.destroyed) s.write('', () => { memory = rss(live.proc.pid); s.destroy(); });
    };
    const start = () => { s.write(head); more(); };
    if (first) {
      s.write(first);
      s.once('data', start);
    } else start();
  });
}

// The library reads a request line or a header line into memory that grows as long as it goes
// on: the head must end within a bound before any of it is read.
test('a request line or headers that never end are refused, the runner\'s memory does not grow, the session goes on', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const before = await snapshot(live);
  const host = `Host: 127.0.0.1:${live.port}\r\n`;
  const total = 96 * 1024 * 1024;
  const cases = [
    ['a request line of many megabytes without a newline', `GET /state?token=${live.token}&x=`, Buffer.alloc(0x100000, 0x61)],
    ['headers without end', `GET /state?token=${live.token} HTTP/1.1\r\n${host}`, Buffer.from(`X-More: ${'b'.repeat(1000)}\r\n`.repeat(1000))],
    // The connection kept alive after a whole request: its next request is bounded all the same.
    ['a request line without end after a whole request', `GET /state?x=`, Buffer.alloc(0x100000, 0x61),
      `GET /state?token=${live.token} HTTP/1.1\r\n${host}\r\n`],
  ];
  for (const [what, head, piece, first] of cases) {
    const rssBefore = rss(live.proc.pid);
    const { text, sent, memory } = await within(flood(live, first, head, piece, total), `${what} to be answered`);
    const answers = text ? text.split(/(?=HTTP\/1\.1 \d{3} )/) : [];
    if (first) assert.match(answers.shift() ?? '', /^HTTP\/1\.1 200 /, what);
    // The refusal, or the server stopped taking bytes long before their end.
    const refusal = answers.shift();
    assert.ok(refusal ? /^HTTP\/1\.1 (431|400) /.test(refusal) : sent < total, `${what}: ${sent} bytes sent; the answer: ${text.slice(0, 300)}`);
    if (refusal) assert.match(JSON.parse(refusal.slice(refusal.indexOf('\r\n\r\n') + 4)).error, /refused/, what);
    const grown = Math.max(memory, rss(live.proc.pid)) - rssBefore;
    assert.ok(grown < 16 * 1024 * 1024, `${what}: the runner grew by ${Math.round(grown / 1048576)} MB`);
    assert.equal(live.proc.exitCode, null, `${what} ended the session: ${live.stderr()}`);
  }
  // A head that trickles in is cut off once the read timeout is over, not held for ever.
  const trickled = await within(new Promise((resolve) => {
    const s = connect(live.port, '127.0.0.1', () => s.write('GET /'));
    let text = '';
    const trickle = setInterval(() => { if (!s.destroyed) s.write('a'); }, 200);
    s.on('data', (d) => { text += d.toString('latin1'); });
    s.on('error', () => {});
    s.on('close', () => { clearInterval(trickle); resolve(text); });
  }), 'a trickled request line to be cut off');
  assert.match(trickled, /^HTTP\/1\.1 408 /);
  assert.deepEqual(await snapshot(live), before);
  const r = await live.call('act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ version: before.version, pass: { pick: ['L1', 'A1', 'L2'] } }) });
  assert.equal(r.status, 200, await r.text());
  live.proc.kill('SIGINT');
  assert.equal((await live.exited).code, 0, live.stderr());
});

// The idle sockets trickle a request line that never ends, a byte every half second, so that no
// timeout lets them go however slow the machine: a server that gives each a worker of a small
// pool never answers the step at all.
test('with 100 idle sockets open, a step is answered while all of them are held', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const before = await snapshot(live);
  let closedByServer = 0;
  const idle = await Promise.all(Array.from({ length: 100 }, () => new Promise((resolve, reject) => {
    const s = connect(live.port, '127.0.0.1', () => { s.write('GET /'); resolve(s.unref()); });
    s.on('error', reject);
    s.on('end', () => { ++closedByServer; });
  })));
  const trickle = setInterval(() => { for (const s of idle) if (!s.destroyed) s.write('a'); }, 500);
  const started = Date.now();
  const r = await within(live.call('act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ version: before.version, pass: { pick: ['L1', 'A1', 'L2'] } }) }),
  'the step with 100 idle sockets open').finally(() => clearInterval(trickle));
  const took = Date.now() - started;
  const freed = closedByServer;
  assert.equal(r.status, 200, await r.text());
  assert.equal(freed, 0, `the step waited ${took} ms, until ${freed} idle socket(s) were let go`);
  for (const s of idle) s.destroy();
  live.proc.kill('SIGINT');
  assert.equal((await live.exited).code, 0, live.stderr());
});

// A small seeded generator, so that a failure can be played again.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  return { next, pick };
}

// A request as a hostile program sends it: any path, headers and body, with or without the secret.
function randomRequest(g, live, version) {
  const token = g.pick([live.token, live.token, '', 'x'.repeat(64), live.token.slice(1)]);
  const path = g.pick(['/', '/state', '/act', '/view', '/picks', '/session.json', '/page.json', '/events', '/%FF', '/%e3%81',
    '/..%2f..%2fetc%2fpasswd', '/act/', '/ACT', `/${'a'.repeat(3000)}`, '/state?after=x&wait=-5', '/state?after=99999999999999999999999']);
  const query = token && g.next() < 0.5 ? `${path.includes('?') ? '&' : '?'}token=${token}` : '';
  const method = g.pick(['GET', 'GET', 'POST', 'POST', 'POST', 'PUT', 'DELETE', 'OPTIONS', 'HEAD', 'BREW']);
  const headers = {};
  if (token && !query) headers['X-Session-Token'] = token;
  headers.Host = g.pick([`127.0.0.1:${live.port}`, `127.0.0.1:${live.port}`, `localhost:${live.port}`, 'evil.example', '\xff\xfe', '']);
  if (g.next() < 0.3) headers.Origin = g.pick([`http://127.0.0.1:${live.port}`, 'http://127.0.0.1:1', 'null', 'http://\xe3\x81']);
  if (g.next() < 0.3) headers['Sec-Fetch-Site'] = g.pick(['same-origin', 'same-site', 'cross-site', 'none', '\xff']);
  headers['Content-Type'] = g.pick(['application/json', 'application/json; charset=utf-8', 'application/jsonp', 'text/plain', undefined]);
  if (g.next() < 0.1) headers['Content-Encoding'] = 'gzip';
  const v = g.pick([version, version, version + 1000, -1, 'x']);
  const action = g.pick([
    { pass: { pick: ['L1'], dialog: [{ DISTANCE: 5 }, 'OK'] } }, { pass: { pick: ['L1'], vector: ['cancel'] } },
    { pass: { pick: ['NOPE'] } }, { pass: { pick: [1, 2] } }, { pass: { pick: ['L1'], response: 'ok' } }, { pass: 'maybe' },
    { step: 'OK' }, { step: { DISTANCE: 'abc' } }, { step: { TRIM: 'round' } }, { step: { note: 1 } }, { step: [] },
    { vector: { ok: [1, 2] } }, { ack: 1 }, { run: 'stop' }, { quit: true }, { pass: 'cancel', step: 'OK' },
  ]);
  let body = g.pick([
    JSON.stringify({ version: v, ...action }),
    JSON.stringify({ normal: g.pick([[0, 0, 0], [1, 'x', 0], [1e308, 1e308, 1e308], [[1], 0, 0]]) }),
    JSON.stringify({ version: v, pick: g.pick([['L1'], 'L1', [{}]]) }),
    `{"version":${version},"step":${'{"a":'.repeat(3000)}1${'}'.repeat(3000)}}`,
    '{"version": ', '\xff\xfe{}', '',
  ]);
  if (g.next() < 0.05) body = 'x'.repeat(70000);
  return { method, path: path + query, headers, body: Buffer.from(body, 'latin1'), secret: token === live.token };
}

test('random and malformed requests: none ends the session, none refused changes the state or the recording', { timeout: 240000 }, async () => {
  const seed = Number(process.env.QUENLAR_FUZZ_SEED || 20240611);
  const g = generator(seed);
  const live = await startLive([join(examples, 'main.json')]);
  const deadline = Date.now() + 20000;
  let sent = 0, last = await snapshot(live);
  while (sent < 1500 && Date.now() < deadline) {
    const req = randomRequest(g, live, last.version);
    // The page's own event stream, dropped, and its quit end the session as they should.
    if (req.secret && (req.path.startsWith('/events') || req.path.startsWith('/quit'))) continue;
    const r = await request(live, req);
    ++sent;
    const now = await snapshot(live);
    const what = `request ${sent} (seed ${seed}): ${req.method} ${req.path} ${JSON.stringify(req.headers)} ${req.body.toString('latin1').slice(0, 200)}`;
    assert.equal(live.proc.exitCode, null, `${what} ended the session: ${live.stderr()}`);
    assert.notEqual(r?.status, 500, `${what}: ${r?.body}`);
    if (!r || r.status >= 400) {
      assert.equal(now.recording, last.recording, `${what} was refused (${r?.status}) and changed the recording`);
      assert.equal(now.turn, last.turn, `${what} was refused (${r?.status}) and changed the turn`);
      assert.equal(now.version, last.version, `${what} was refused (${r?.status}) and changed the state`);
    }
    last = now;
  }
  assert.ok(sent > 100, `only ${sent} requests in the time`);
  // The session still plays, and what it recorded replays.
  const p = await Page.open(browser, live);
  const s = await p.state();
  if (s.turn === 'selection') {
    await p.pick(['L1', 'A1', 'L2']);
    await p.turn('dialog');
    await p.button('Cancel');
    await p.turn('next_run');
  }
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
});
