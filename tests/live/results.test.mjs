// The tool's results picked again by hand: a copy made in one run is the input of the next,
// and the recording names it as the transcript does, so that the replay plays the same.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Page, assertReplays, examples, launchBrowser, read, startLive } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('a copy from run 1, its input blanked, is picked in run 2, recorded and replayed', { timeout: 90000 }, async () => {
  const live = await startLive([join(examples, 'main.json')]);
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 3);
  await p.choose('INPUT', 1);
  await p.button('OK');
  let s = await p.turn('selection');
  const copies = ['offset1.1', 'offset1.2', 'offset1.3'];
  assert.deepEqual(s.selection.pickable.map((o) => o.name), copies, 'the blanked input is gone, its copies are there');
  assert.equal(await p.count('path.curve.copy.pickable'), 3, 'the copies are drawn as pickable');
  assert.equal(await p.count('path.curve.copy.unpickable'), 0);
  await p.page.click('#selection button[data-pass="cancel"]');
  await p.turn('next_run');

  await p.page.click('#start-run');
  s = await p.turn('selection');
  assert.equal(s.run, 2);
  // Clicked out of their order: the picks keep the order of the clicks.
  const picked = ['offset1.3', 'offset1.2', 'offset1.1'];
  await p.pick(picked);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 1.5);
  await p.button('OK');
  s = await p.turn('selection');
  assert.deepEqual(s.selection.pickable.map((o) => o.name), [...copies, 'offset2.1', 'offset2.2', 'offset2.3']);
  await p.page.click('#selection button[data-pass="cancel"]');
  await p.turn('next_run');
  const { code } = await p.quit();
  assert.equal(code, 0, live.stderr());

  const transcript = read(live.transcript);
  assert.match(transcript, /picked {5}OK \(1\), 3 picked: line 'offset1\.3' #\d+, arc 'offset1\.2' #\d+, line 'offset1\.1' #\d+/);
  assert.match(transcript, /created {4}line 'offset2\.1'/);
  const rec = JSON.parse(read(live.record));
  assert.deepEqual(rec.runs[1].passes[0], { pick: picked, dialog: [{ DISTANCE: 1.5 }, 'OK'] });
  assertReplays(live);
});
