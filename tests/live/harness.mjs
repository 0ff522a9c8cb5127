// Starts quenlar-session --live, drives its page in Debian's chromium, and replays what it
// recorded.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const runner = process.env.QUENLAR_SESSION_BIN;
export const examples = process.env.QUENLAR_EXAMPLES_DIR;

export function chromiumPath() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

export function scratch() { return mkdtempSync(join(tmpdir(), 'quenlar-live-')); }

// Bounds: nothing a test starts may run on for good; a test that runs out says what it waited for.
export const bound = { step: 60000, process: 240000, replay: 120000 };

// The runners started and not yet ended, so that a test that fails leaves none behind.
const running = new Set();
export function stopAll() {
  for (const proc of running) proc.kill('SIGKILL');
}

// A running live session: its address with the session's secret, its files and its end.
export async function startLive(args, dir = scratch()) {
  const record = join(dir, 'rec.json'), transcript = join(dir, 'live.txt');
  const proc = spawn(runner, ['--live', '--port', '0', '--close-grace', '1', '--record', record, '--out', transcript, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(proc);
  proc.on('exit', () => running.delete(proc));
  const killer = setTimeout(() => proc.kill('SIGKILL'), bound.process);
  let stdout = '', stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const ended = new Promise((resolve) => proc.on('exit', (code, signal) => { clearTimeout(killer); resolve({ code, signal }); }));
  // The runner's end, waited for within bounds from when it is asked for: a runner that does not
  // end is told, then killed.
  const exited = () => within(ended, 'the runner to end').catch((e) => { proc.kill('SIGKILL'); throw e; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address from the runner within ${bound.step} ms: ${stdout} ${stderr}`)), bound.step);
    proc.stdout.on('data', (d) => {
      stdout += d;
      const m = stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    proc.on('exit', () => { clearTimeout(timer); reject(new Error(`the runner ended: ${stderr}`)); });
  });
  const base = url.replace(/\?.*$/, ''), token = url.replace(/^.*token=/, '');
  // A request of the page itself: with the session's secret.
  const call = (path, options = {}) => fetch(`${base}${path.replace(/^\//, '')}`,
    { ...options, headers: { 'X-Session-Token': token, ...(options.headers || {}) } });
  return {
    url, base, token, port: Number(new URL(base).port), call, proc, record, transcript, dir, stderr: () => stderr,
    get exited() { return exited(); },
  };
}

// A promise that must settle within the step bound; else an error saying what was waited for.
export function within(promise, what) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`waited ${bound.step} ms for ${what}`)), bound.step);
  })]).finally(() => clearTimeout(timer));
}

// Plays a session file with the scripted runner; its transcript.
export function replay(file, dir, args = []) {
  const out = join(dir, `replay-${Math.random().toString(36).slice(2)}.txt`);
  const r = spawnSync(runner, ['--out', out, ...args, file], { encoding: 'utf8', timeout: bound.replay, killSignal: 'SIGKILL' });
  if (r.error || r.signal) throw new Error(`the replay of ${file} did not end within ${bound.replay} ms (${r.error?.message || r.signal})`);
  return { status: r.status, stderr: r.stderr, transcript: existsSync(out) ? readFileSync(out, 'utf8') : '' };
}

// The recording replays, line for line, to the transcript the live session wrote; what it recorded.
export function assertReplays(live) {
  const r = replay(live.record, live.dir);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.transcript, read(live.transcript), 'the replay tells what the live session told');
  return JSON.parse(read(live.record));
}

// Waits for a condition in the page; when it does not come, says which step waited for what.
export async function waitIn(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: bound.step });
  } catch (e) {
    const now = await page.evaluate(() => `turn ${document.body.dataset.turn}, waiting ${typeof waiting !== 'undefined' && waiting}`).catch(() => 'the page is gone');
    throw new Error(`waited ${bound.step} ms for ${what}; the page shows ${now}`);
  }
}

// The page of a live session, with the person's actions.
export class Page {
  constructor(page, live) { this.page = page; this.live = live; }

  static async open(browser, live) {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.setDefaultTimeout(bound.step);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(live.url);
    const p = new Page(page, live);
    p.errors = errors;
    await waitIn(page, 'the page to read its settings', () => document.body.dataset.settings === 'read');
    await p.turn('selection');
    return p;
  }

  state() { return this.page.evaluate(() => state); }

  // Waits until the host waits for `turn`.
  async turn(turn) {
    await waitIn(this.page, `the host to wait for ${turn}`, (t) => document.body.dataset.turn === t && !waiting, turn);
    return this.state();
  }

  // Where a person clicks a curve, halfway along its stroke, in the page's coordinates.
  curvePoint(name) {
    return this.page.evaluate((n) => {
      const hit = document.querySelector(`#drawing .hit[data-name="${n}"]`);
      const m = hit.getScreenCTM();
      if (hit.tagName === 'circle') {
        const x = hit.cx.baseVal.value + hit.r.baseVal.value - 1, y = hit.cy.baseVal.value;
        return { x: x * m.a + y * m.c + m.e, y: x * m.b + y * m.d + m.f };
      }
      const p = hit.getPointAtLength(hit.getTotalLength() / 2);
      return { x: p.x * m.a + p.y * m.c + m.e, y: p.x * m.b + p.y * m.d + m.f };
    }, name);
  }

  // Clicks a curve where its stroke is, as a person does.
  async clickCurve(name) {
    const at = await this.curvePoint(name);
    await this.page.mouse.click(at.x, at.y);
  }

  async pick(names, button = 'OK') {
    for (const n of names) await this.clickCurve(n);
    await this.page.click(`#selection button[data-pass="${button.toLowerCase()}"]`);
  }

  async settled(before) {
    await waitIn(this.page, `the host to take the step sent in state ${before}`, (v) => state.version > v && !waiting, before);
    return this.state();
  }

  // One dialog step through the page's controls; resolves once the host has taken it.
  async setEntry(id, value) {
    const v = (await this.state()).version;
    await this.page.fill(`#dlg-items [data-item="${id}"]`, String(value));
    await this.page.press(`#dlg-items [data-item="${id}"]`, 'Enter');
    return this.settled(v);
  }
  async choose(id, index) {
    const v = (await this.state()).version;
    await this.page.selectOption(`#dlg-items [data-item="${id}"]`, String(index));
    return this.settled(v);
  }
  async click(selector) {
    const v = (await this.state()).version;
    await this.page.click(selector);
    return this.settled(v);
  }
  item(id) { return this.page.locator(`#dlg-items [data-item="${id}"]`); }
  button(step) { return this.click(`#dialog button[data-step="${step}"]`); }

  async svg() { return this.page.locator('#drawing svg'); }
  count(selector) { return this.page.locator(`#drawing ${selector}`).count(); }

  // Quits from the page and waits for the runner to end.
  async quit() {
    await this.page.click('header #quit');
    return this.live.exited;
  }
}

export function read(file) { return readFileSync(file, 'utf8'); }
