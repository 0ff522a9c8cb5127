// A drawing's layers on the live page: a hidden layer is neither drawn nor picked, and the live
// curves are saved as DXF beside the session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Page, examples, launchBrowser, read, startLive, waitIn } from './harness.mjs';

const bracket = join(examples, '..', 'tests', 'import', 'fixtures', 'bracket.dxf');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const shownNamed = (p, names) => p.page.evaluate((ns) => [...document.querySelectorAll('#drawing [data-name]')]
  .filter((el) => ns.includes(el.dataset.name) && getComputedStyle(el).display !== 'none').length, names);

test('a hidden layer is not drawn nor picked; shown again it is; Save DXF holds the layers', { timeout: 120000 }, async () => {
  const live = await startLive([bracket]);
  const p = await Page.open(browser, live);
  const s = await p.state();
  assert.deepEqual(Object.keys(s.layers).sort(), ['HOLES', 'OUTLINE']);
  const holes = s.layers.HOLES;
  const hole = s.selection.pickable.find((o) => holes.includes(o.name));
  assert.ok(hole, 'a curve of HOLES can be picked');
  assert.equal(hole.layer, 'HOLES');
  assert.ok(s.selection.pickable.some((o) => o.layer === 'OUTLINE'));
  const at = await p.curvePoint(hole.name);
  assert.ok(await shownNamed(p, holes) > 0);

  await p.page.uncheck('#layer-list input[data-layer="HOLES"]');
  await waitIn(p.page, 'the HOLES curves to go', (ns) => [...document.querySelectorAll('#drawing [data-name]')]
    .every((el) => !ns.includes(el.dataset.name) || getComputedStyle(el).display === 'none'), holes);
  assert.equal(await shownNamed(p, holes), 0, 'no curve of the hidden layer is drawn');
  assert.ok(await shownNamed(p, s.layers.OUTLINE) > 0, 'the other layer stays');
  await p.page.mouse.click(at.x, at.y);
  assert.equal(await p.page.locator(`#sel-list button[data-name="${hole.name}"]`).count(), 0, 'nor listed to be picked');
  assert.deepEqual(await p.page.evaluate(() => picks), [], 'a click where a hidden curve lies picks nothing');
  const kept = await (await live.call('/picks')).json();
  assert.deepEqual(kept.pick, [], 'nor is the server told of a pick');

  await p.page.check('#layer-list input[data-layer="HOLES"]');
  await waitIn(p.page, 'the HOLES curves to come back', (n) => {
    const el = document.querySelector(`#drawing .hit[data-name="${n}"]`);
    return el && getComputedStyle(el).display !== 'none';
  }, hole.name);
  await p.page.mouse.click(at.x, at.y);
  await waitIn(p.page, 'the shown curve to be picked', (n) => picks.includes(n), hole.name);

  const download = p.page.waitForEvent('download');
  await p.page.click('#save-dxf');
  const file = join(live.dir, 'saved.dxf');
  await (await download).saveAs(file);
  const dxf = read(file);
  assert.match(dxf, /^(\s*999\r?\n.*\r?\n)?\s*0\r?\nSECTION\r?\n\s*2\r?\nHEADER\r?\n/, 'a DXF with its header');
  for (const layer of ['HOLES', 'OUTLINE']) assert.match(dxf, new RegExp(`\\n\\s*8\\r?\\n${layer}\\r?\\n`), `entities on ${layer}`);

  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assert.deepEqual(p.errors, []);
});

test('Save DXF needs the session token and is an attachment', { timeout: 120000 }, async () => {
  const live = await startLive([bracket]);
  const p = await Page.open(browser, live);
  const none = await fetch(`${live.base}drawing.dxf`);
  assert.equal(none.status, 403);
  const r = await live.call('/drawing.dxf');
  assert.equal(r.status, 200);
  assert.match(r.headers.get('content-disposition') || '', /^attachment/);
  assert.match(await r.text(), /^(\s*999\r?\n.*\r?\n)?\s*0\r?\nSECTION/);
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
});
