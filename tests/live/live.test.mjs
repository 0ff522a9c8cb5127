// The tool used by hand in a real browser: each test works the page as a person does, checks
// what the page shows, and replays the recorded session file to the same transcript.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { spawnSync } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Page, assertReplays, bound, examples, launchBrowser, read, replay, scratch, startLive, stopAll, waitIn } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(stopAll);
after(async () => { await browser?.close(); });

// A hand-written example played live gives its own transcript; only the first line, which
// names the session file, differs.
function assertSameAsExample(live, name) {
  const r = replay(join(examples, `${name}.json`), live.dir);
  assert.equal(r.status, 0, r.stderr);
  const [liveHead, ...liveRest] = read(live.transcript).split('\n');
  const [fileHead, ...fileRest] = r.transcript.split('\n');
  assert.equal(liveHead.replace(/^session \S+/, 'session'), fileHead.replace(/^session \S+/, 'session'));
  assert.deepEqual(liveRest, fileRest);
}

// A GET that names another host, as a page on a rebound name would; fetch cannot set Host.
function withHost(live, host) {
  return new Promise((resolve, reject) => {
    const req = request(`${live.base}state`, { headers: { Host: host, 'X-Session-Token': live.token } }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, json: async () => JSON.parse(body) }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('pick a chain by clicking, set DISTANCE and COPY, toggle GROUP, OK: the copies are drawn', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  let s = await p.state();
  assert.equal(s.selection.prompt, '連続線を選択');
  assert.deepEqual(s.selection.pickable.map((o) => o.name), ['L1', 'A1', 'L2']);

  await p.clickCurve('L1');
  await p.clickCurve('A1');
  await p.clickCurve('L2');
  assert.equal(await p.count('path.curve.picked'), 3);
  await p.page.click('#selection button[data-pass="ok"]');
  s = await p.turn('dialog');

  // The dialog as the stand-in holds it: labels, values and what cannot be used.
  assert.equal(await p.page.textContent('#dlg-title'), 'オフセット曲線');
  assert.equal(await p.item('DISTANCE').inputValue(), '1');
  assert.ok(await p.item('HEIGHT').isDisabled());
  assert.ok(await p.item('DISTANCE').isEnabled());
  assert.ok(await p.page.locator('#dlg-items [data-item="METHOD"] option[value="2"]').isDisabled());
  assert.equal(await p.count('path.halo'), 3, 'the picked chain is highlighted');
  assert.equal(await p.count('g.conehead'), 1);

  await p.setEntry('DISTANCE', 2);
  await p.setEntry('COPY', 3);
  s = await p.click('#dlg-items [data-item="GROUP"]');
  assert.equal(s.dialog.items.find((i) => i.id === 'GROUP').value, 1);
  assert.ok(await p.item('GROUP').isChecked());
  await p.button('OK');
  s = await p.turn('selection');

  assert.equal(await p.count('path.curve.copy'), 9);
  assert.equal(await p.count('rect.group'), 3);
  assert.equal(await p.page.locator('#drawing .legend-copy').count(), 3);
  assert.deepEqual(s.selection.pickable.map((o) => o.name).slice(0, 4), ['L1', 'A1', 'L2', 'offset1.1'], 'the copies can be picked too');

  await p.page.click('#selection button[data-pass="cancel"]');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs, [{ passes: [{ pick: ['L1', 'A1', 'L2'], dialog: [{ DISTANCE: 2 }, { COPY: 3 }, 'GROUP', 'OK'] }, 'cancel'] }]);
  assertSameAsExample(live, 'main');
});

test('REVERSE turns the cone head and the offset to the other side', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  const arrow = async () => p.page.evaluate(() => {
    const d = document.querySelector('#drawing g.conehead path').getAttribute('d');
    const [, y0, y1] = d.match(/M[\d.]+,([\d.]+) L[\d.]+,([\d.]+)/);
    return Number(y1) - Number(y0);  // screen y grows downwards
  });
  assert.ok(await arrow() > 0, 'the marker first points to -Y');
  await p.click('#dlg-items [data-item="REVERSE"]');
  assert.ok(await arrow() < 0, 'REVERSE points it to +Y');
  assert.match(read(live.transcript), /marker {5}cone head at \(10, 0, 0\) pointing \(0, 1, 0\)/);
  await p.button('OK');
  await p.turn('selection');
  assert.match(read(live.transcript), /distance -1\.0000000000000000/);
  await p.page.keyboard.press('Escape');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
});

test('the draft method shows its preview plane; a second run starts afresh', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'draft.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'L2']);
  await p.turn('dialog');
  assert.equal(await p.count('path.plane'), 0);
  let s = await p.choose('METHOD', 1);
  assert.ok(await p.item('DISTANCE').isDisabled());
  assert.ok(await p.item('HEIGHT').isEnabled());
  assert.ok(await p.item('ANGLE').isEnabled());
  assert.equal(await p.count('path.plane'), 1, 'the preview plane is drawn');
  assert.match(s.svg, /preview plane/);
  await p.setEntry('HEIGHT', 10);
  await p.setEntry('ANGLE', 20);
  await p.click('#dlg-items [data-item="SHOW"]');
  await p.click('#dlg-items [data-item="REVERSE"]');
  await p.button('OK');
  await p.turn('selection');
  assert.equal(await p.count('path.plane'), 0, 'the plane goes with the pass');
  await p.page.click('#selection button[data-pass="cancel"]');
  await p.turn('next_run');
  await p.page.click('#start-run');
  s = await p.turn('selection');
  assert.equal(s.run, 2);
  await p.pick(['L1', 'L2']);
  s = await p.turn('dialog');
  assert.equal(s.dialog.items.find((i) => i.id === 'METHOD').value, 0, 'the second run starts with the distance method');
  await p.page.click('#close-box');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
  assertSameAsExample(live, 'draft');
});

test('a refused chain: the message box is modal, and the selection opens again', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'refused.json')]);
  const p = await Page.open(browser, live);
  const s = await p.state();
  assert.deepEqual(s.selection.pickable.map((o) => o.name), ['L1', 'L2', 'L3', 'UP'], 'the face and the point cannot be picked');
  await p.pick(['L1', 'L3']);
  await p.turn('message');
  assert.ok(await p.page.locator('#message').isVisible());
  assert.equal(await p.page.textContent('#msg-text'), '選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。');
  assert.ok(await p.page.locator('#selection').isHidden(), 'nothing else can be used while the box is open');
  await p.page.click('#msg-ok');
  await p.turn('selection');
  assert.equal((await p.state()).pass, 2);
  await p.pick(['L1', 'L2', 'UP']);
  await p.turn('message');
  assert.match(await p.page.textContent('#msg-text'), /同一平面上に有りません/);
  await p.page.keyboard.press('Enter');
  await p.turn('selection');
  await p.page.click('#selection button[data-pass="back"]');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs[0].passes, [{ pick: ['L1', 'L3'] }, { pick: ['L1', 'L2', 'UP'] }, 'back']);
});

test('Apply turns the copies into the next input; INPUT delete takes the old one away', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'apply_chain.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 3);
  await p.choose('INPUT', 2);
  await p.button('Apply');
  const s = await p.turn('dialog');
  assert.equal(await p.count('path.curve.input'), 0, 'the input is deleted');
  assert.equal(await p.count('path.curve.copy'), 3);
  const halos = await p.page.$$eval('#drawing path.halo', (e) => e.map((x) => x.dataset.tag));
  const copies = await p.page.$$eval('#drawing path.curve.copy', (e) => e.map((x) => x.dataset.tag));
  assert.deepEqual(halos.sort(), copies.sort(), 'the new curves are the highlighted input now');
  assert.equal(s.dialog.items.find((i) => i.id === 'INPUT').value, 2, 'the dialog stays as it was');
  await p.button('Apply');
  await p.turn('dialog');
  await p.button('OK');
  await p.turn('selection');
  assert.equal(await p.count('path.curve.copy'), 3, 'one chain 9 away is left');
  await p.page.click('#selection button[data-pass="cancel"]');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
  assertSameAsExample(live, 'apply_chain');
});

test('Cancel ends the run; the undo keeps accepted work and takes back the rest', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'cancel_undo.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'L2']);
  await p.turn('dialog');
  await p.choose('TRIM', 0);
  await p.choose('INPUT', 1);
  await p.setEntry('DISTANCE', 2);
  await p.page.click('#dialog button[data-step="Apply"]');
  await p.turn('message');
  await p.page.click('#msg-ok');
  await p.turn('selection');
  assert.equal(await p.count('path.curve.input.blanked'), 2, 'the blanked input is drawn dashed');
  assert.equal(await p.count('path.curve.copy'), 2);
  await p.pick(['M1']);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 5);
  await p.button('Cancel');
  await p.turn('next_run');
  assert.equal(await p.count('path.curve.copy'), 2, 'the Apply was accepted: its copies stay');
  assert.equal(await p.count('path.curve.input.blanked'), 2, 'and so does the blanking');
  assert.equal(await p.count('path.halo'), 0, 'nothing is highlighted after the run');
  assert.match(await p.page.textContent('#transcript'), /undo {7}back to mark 2, 0 edits taken back/);

  // A pass that accepts nothing: its preview plane is taken back by the undo.
  await p.page.click('#start-run');
  await p.turn('selection');
  await p.pick(['M1']);
  await p.turn('dialog');
  await p.choose('METHOD', 1);
  assert.equal(await p.count('path.plane'), 1);
  await p.button('Cancel');
  await p.turn('next_run');
  assert.equal(await p.count('path.plane'), 0);
  assert.match(read(live.transcript), /the undo took back 3 edits: create plane #\d+, color plane #\d+, delete plane #\d+/);
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  const rec = assertReplays(live);
  assert.equal(rec.runs.length, 2);
});

test('refused requests change nothing: another origin, a malformed body, an insensitive item, out of turn', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  const s = await p.turn('dialog');
  const recBefore = await (await live.call('session.json')).text();
  const post = (body, headers = {}) => live.call('act', {
    method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body,
  });
  // One at a time, as a page sends them.
  const cases = [
    ['another origin', () => post(JSON.stringify({ version: s.version, step: 'OK' }), { Origin: 'http://example.com' }), 403, /origin/],
    ['another host name', () => withHost(live, 'rebound.example:80'), 403, /host/],
    ['not JSON', () => post('{"version": '), 400, /not JSON/],
    ['not a JSON body', () => live.call('act', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: '{}' }), 415, /JSON/],
    ['too large', () => post(JSON.stringify({ version: s.version, step: 'x'.repeat(70000) })), 413, /larger/],
    ['unknown item', () => post(JSON.stringify({ version: s.version, step: { NOPE: 1 } })), 400, /unknown item/],
    ['insensitive item', () => post(JSON.stringify({ version: s.version, step: { HEIGHT: 5 } })), 409, /HEIGHT is insensitive/],
    ['insensitive option', () => post(JSON.stringify({ version: s.version, step: { METHOD: 2 } })), 400, /never offered/],
    ['stale state', () => post(JSON.stringify({ version: s.version - 1, step: 'OK' })), 409, /out of turn/],
    ['wrong turn', () => post(JSON.stringify({ version: s.version, pass: 'cancel' })), 409, /waits for a dialog step/],
    ['two steps at once', () => post(JSON.stringify({ version: s.version, step: { DISTANCE: 2, COPY: 2 } })), 400, /one step at a time/],
  ];
  for (const [what, reply, status, message] of cases) {
    const r = await reply();
    assert.equal(r.status, status, what);
    assert.match((await r.json()).error, message, what);
  }
  const after = await (await live.call('state')).json();
  assert.equal(after.version, s.version, 'no step was played');
  assert.equal(await (await live.call('session.json')).text(), recBefore, 'nothing was recorded');
  assert.ok(!read(live.transcript).includes('HEIGHT = 5'));
  await p.button('OK');
  await p.turn('selection');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
});

test('a closed page ends the open dialog as Cancel; the run ends with its undo', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 4);
  await p.page.close();
  const { code } = await live.exited;
  assert.equal(code, 0, live.stderr());
  assert.match(live.stderr(), /the page was closed/);
  const t = read(live.transcript);
  assert.match(t, /step {7}Cancel/);
  assert.match(t, /closed with response 3/);
  assert.match(t, /violations: none/);
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs[0].passes[0].dialog, [{ DISTANCE: 4 }, 'Cancel']);
});

test('Ctrl-C ends the open selection as Cancel, and the page can save the session', { timeout: 240000 }, async () => {
  const live = await startLive([]);
  const p = await Page.open(browser, live);
  await p.pick(['L3']);
  await p.turn('dialog');
  await p.button('OK');
  await p.turn('selection');
  const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#save')]);
  const saved = JSON.parse(read(await download.path()));
  assert.deepEqual(saved.runs, [{ passes: [{ pick: ['L3'], dialog: ['OK'] }] }]);
  live.proc.kill('SIGINT');
  const { code } = await live.exited;
  assert.equal(code, 0, live.stderr());
  assert.match(live.stderr(), /Ctrl-C/);
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs, [{ passes: [{ pick: ['L3'], dialog: ['OK'] }, 'cancel'] }]);
  await waitIn(p.page, 'the page to show the end', () => document.body.dataset.turn === 'ended');
});

// What the picture must not do, measured where the browser draws it: labels on each other or on
// the cone head, group frames that run together; and what it must show.
test('pictures: labels keep apart and off the marker, group frames do not merge, scale and view are shown', { timeout: 240000 }, async () => {
  const page = await browser.newPage();
  for (const name of ['main', 'box_edges', 'draft', 'apply_chain', 'cancel_undo', 'refused']) {
    const dir = scratch();
    const svg = join(dir, `${name}.svg`);
    const r = replay(join(examples, `${name}.json`), dir, ['--svg', svg]);
    assert.equal(r.status, 0, `${name}: ${r.stderr}`);
    await page.goto(`file://${svg}`);
    const m = await page.evaluate(() => {
      const box = (e) => { const b = e.getBBox(); return { x0: b.x, y0: b.y, x1: b.x + b.width, y1: b.y + b.height }; };
      const meets = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
      const labels = [...document.querySelectorAll('text.label')].map((t) => ({ text: t.textContent, ...box(t) }));
      const cones = [...document.querySelectorAll('g.conehead')].map(box);
      const clashes = [];
      labels.forEach((a, i) => {
        labels.slice(i + 1).forEach((b) => { if (meets(a, b)) clashes.push(`${a.text} on ${b.text}`); });
        cones.forEach((c) => { if (meets(a, c)) clashes.push(`${a.text} on the cone head`); });
      });
      const frames = [...document.querySelectorAll('rect.group')].map(box);
      const merged = [];
      frames.forEach((a, i) => frames.slice(i + 1).forEach((b) => {
        for (const side of ['x0', 'y0', 'x1', 'y1']) if (Math.abs(a[side] - b[side]) < 3) merged.push(`${i} ${side}`);
      }));
      return {
        clashes, merged, frames: frames.length, cones: cones.length,
        coneLabel: [...document.querySelectorAll('text.cone-label')].map((t) => t.textContent),
        scale: document.querySelector('g.scale-bar')?.dataset.length,
        axes: document.querySelectorAll('g.view-axes g.axis').length,
      };
    });
    assert.deepEqual(m.clashes, [], name);
    assert.deepEqual(m.merged, [], name);
    assert.ok(m.scale, `${name}: a scale bar`);
    assert.equal(m.axes, 3, `${name}: the WCS axes as seen`);
    assert.equal(m.coneLabel.length, m.cones, name);
    for (const l of m.coneLabel) assert.match(l, /^cone head, run \d+ pass \d+$/, name);
    if (name === 'main') assert.equal(m.frames, 3);
  }
  await page.close();
});

// What the page shows a person who reads no Japanese, and that no option's text is cut off.
test('English: --gloss en starts with a gloss under every text of the tool; the toggle hides them', { timeout: 240000 }, async () => {
  const live = await startLive(['--gloss', 'en', join(examples, 'refused.json')]);
  const p = await Page.open(browser, live);
  const shown = (selector) => p.page.locator(selector).filter({ visible: true }).allTextContents();
  assert.ok(await p.page.isChecked('#gloss-toggle'));
  assert.deepEqual(await shown('#selection .gloss'), ['Offset curve', 'Select a chain of curves']);
  await p.pick(['L1', 'L3']);
  await p.turn('message');
  assert.deepEqual(await shown('#message .gloss'), ['The selected objects are not all connected. Select the objects again.']);
  await p.page.click('#msg-ok');
  await p.turn('selection');
  await p.pick(['L1', 'L2']);
  await p.turn('dialog');
  assert.deepEqual(await shown('#dialog .titlebar .gloss'), ['Offset curve']);
  assert.deepEqual(await shown('#dlg-items [data-row="DISTANCE"] label .gloss'), ['Offset distance']);
  assert.deepEqual(await shown('#dlg-items [data-row="REVERSE"] .gloss'), ['Reverse the direction']);
  const method = await shown('#dlg-items [data-row="METHOD"] ol.gloss li');
  assert.equal(method.length, 3);
  assert.equal(method[0], 'Distance (a distance away, in the plane of the curves)');
  assert.equal(await p.page.locator('#dlg-items [data-row="METHOD"] ol.gloss li.chosen').textContent(), method[0]);
  // Every item with a label has its gloss.
  const labelled = await p.page.$$eval('#dlg-items .row', (rows) => rows.filter((r) => !r.querySelector('.gloss')).map((r) => r.dataset.row));
  assert.deepEqual(labelled, []);

  // Each option's text fits its box, as the box is drawn.
  const cut = await p.page.$$eval('#dlg-items select', (selects) => {
    const ctx = document.createElement('canvas').getContext('2d');
    return selects.flatMap((s) => {
      const cs = getComputedStyle(s);
      ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      const room = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 24;  // the arrow
      return [...s.options].filter((o) => ctx.measureText(o.text).width > room).map((o) => `${s.dataset.item}: ${o.text}`);
    });
  });
  assert.deepEqual(cut, []);

  await p.page.click('#gloss-toggle');
  assert.deepEqual(await shown('#dialog .gloss'), []);
  await p.page.click('#gloss-toggle');
  assert.ok((await shown('#dialog .gloss')).length > 10);
  await p.button('OK');
  await p.turn('selection');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  assertReplays(live);
});

test('a number that is not one is refused at its field, which keeps what was typed', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  assert.ok(!(await p.page.isChecked('#gloss-toggle')), 'without --gloss en the glosses start hidden');
  await p.pick(['L1', 'A1', 'L2']);
  const s = await p.turn('dialog');
  const field = (id) => p.item(id);
  const refusedAt = async (id, typed, reason) => {
    await waitIn(p.page, `the refusal at ${id}`, ([i, r]) => new RegExp(r).test(document.getElementById(`error-${i}`)?.textContent), [id, reason.source]);
    assert.match(await p.page.textContent(`#error-${id}`), reason, id);
    assert.equal(await field(id).inputValue(), typed, `${id} keeps what was typed`);
    assert.equal(await field(id).getAttribute('aria-invalid'), 'true');
    assert.ok(await p.page.locator('#error').isHidden(), 'no banner at the top of the page');
  };
  // Refused by the page: nothing is sent.
  await field('DISTANCE').fill('2,5');
  await field('DISTANCE').press('Enter');
  await refusedAt('DISTANCE', '2,5', /DISTANCE takes a number .*not "2,5"/);
  assert.equal((await p.state()).version, s.version);
  await field('COPY').fill('3.5');
  await field('COPY').press('Enter');
  await refusedAt('COPY', '3.5', /COPY takes a whole number/);
  // Refused by the host's rules: the server's reason, at the field.
  await field('COPY').fill('5000');
  await field('COPY').press('Enter');
  await refusedAt('COPY', '5000', /COPY is at most 1000/);
  assert.equal(await p.page.locator('#error-DISTANCE').count(), 0, 'one refusal at a time');
  // Corrected, it is taken and the refusal goes.
  await p.setEntry('COPY', 2);
  assert.equal(await p.page.locator('.field-error').count(), 0);
  await p.button('OK');
  await p.turn('selection');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs[0].passes[0].dialog, [{ COPY: 2 }, 'OK']);
});

test('two tabs: the tab whose step was refused shows the current turn; a reload keeps the picks', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const a = await Page.open(browser, live);
  const b = await Page.open(browser, live);
  const kept = a.page.waitForResponse((r) => r.url().includes('/picks') && r.request().method() === 'POST');
  await a.clickCurve('L1');
  await kept;
  const kept2 = a.page.waitForResponse((r) => r.url().includes('/picks') && r.request().method() === 'POST');
  await a.clickCurve('A1');
  await kept2;
  await b.page.reload();
  await b.turn('selection');
  await waitIn(b.page, 'the kept picks in the reloaded tab', () => document.querySelectorAll('#sel-list .pick.picked').length === 2);
  assert.deepEqual(await b.page.$$eval('#sel-list .pick.picked', (e) => e.map((x) => x.textContent)), ['1. L1 (line)', '2. A1 (arc)']);

  // B hears nothing of what A does, and acts on what it last saw.
  await b.page.evaluate(() => events.close());
  await a.clickCurve('L2');
  await a.page.click('#selection button[data-pass="ok"]');
  await a.turn('dialog');
  assert.equal(await b.page.getAttribute('body', 'data-turn'), 'selection');
  await b.page.click('#selection button[data-pass="cancel"]');
  await b.turn('dialog');
  assert.match(await b.page.textContent('#error'), /out of turn/);
  await b.setEntry('DISTANCE', 2);
  await a.turn('dialog');
  assert.equal(await a.item('DISTANCE').inputValue(), '2', 'the step B took shows in A');
  await a.button('Cancel');
  await a.turn('next_run');
  const { code } = await a.quit();
  assert.equal(code, 0, live.stderr());
  const rec = assertReplays(live);
  assert.deepEqual(rec.runs[0].passes[0], { pick: ['L1', 'A1', 'L2'], dialog: [{ DISTANCE: 2 }, 'Cancel'] });
});

test('the end panels say what the undo took back and name the recording; Save works after the end', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'cancel_undo.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'L2']);
  await p.turn('dialog');
  await p.choose('METHOD', 1);
  await p.button('Cancel');
  await p.turn('next_run');
  assert.match(await p.page.textContent('#next-text'), /^Run 1 has ended\./);
  assert.match(await p.page.textContent('#next-undo'), /^The undo took back 3 edits: create plane #\d+, color plane #\d+, delete plane #\d+\.$/);
  await p.page.click('#next-run .quit');
  await p.turn('ended');
  assert.match(await p.page.textContent('#ended-text'), new RegExp(`recorded in ${live.record.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
  const { code } = await live.exited;
  assert.equal(code, 0, live.stderr());
  const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#save')]);
  assert.deepEqual(JSON.parse(read(await download.path())), JSON.parse(read(live.record)));
});

// A gloss table that is not one is told, in whole characters, and nothing is played or served.
test('a broken gloss table is refused with its reason, scripted and live', { timeout: 240000 }, async () => {
  const dir = scratch();
  copyFileSync(join(examples, '..', 'dialog', 'quenlar.dlg'), join(dir, 'quenlar.dlg'));
  const cases = [
    ['"en" given as an array', '{"en": ["Offset curve", "Select a chain of curves"]}', /"en" is not an object/],
    ['a gloss that is no text', '{"en": {"オフセット曲線": 1}}', /the gloss of "オフセット曲線" is not a text/],
    ['broken inside a character', '{"en": {"オフセット曲線": ー}}', /not a gloss table.*syntax error/],
  ];
  for (const [what, table, reason] of cases) {
    writeFileSync(join(dir, 'quenlar.gloss.json'), table);
    for (const live of [false, true]) {
      const args = ['--gloss', 'en', '--dialog-path', dir, ...(live ? ['--live', '--port', '0'] : ['--out', join(dir, 'out.txt')]), join(examples, 'main.json')];
      const r = spawnSync(process.env.QUENLAR_SESSION_BIN, args, { timeout: bound.replay, killSignal: 'SIGKILL' });
      assert.ok(!r.error && !r.signal, `${what}: the runner did not end (${r.error?.message || r.signal})`);
      const err = r.stderr.toString('utf8');
      assert.equal(r.status, 1, `${what}${live ? ' (live)' : ''}: ${err}`);
      assert.match(err, reason, what);
      assert.ok(!err.includes('\uFFFD'), `${what}: the message cuts a character: ${err}`);
      assert.equal(r.stdout.toString().includes('live session at'), false, `${what}: nothing is served`);
    }
  }
});

test('the page saves the session after the runner has ended', { timeout: 240000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.button('OK');
  await p.turn('selection');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());
  await waitIn(p.page, 'the page to show the end', () => document.body.dataset.turn === 'ended');
  const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#save')]);
  assert.equal(read(await download.path()), read(live.record));
  await p.page.close();
});
