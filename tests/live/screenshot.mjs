// Takes the README's picture of a live session, with the English glosses shown:
//   node screenshot.mjs RUNNER EXAMPLES_DIR OUT.png
import { join } from 'node:path';

const [, , runner, examplesDir, out] = process.argv;
process.env.QUENLAR_SESSION_BIN = runner;
const { Page, launchBrowser, startLive } = await import('./harness.mjs');

const browser = await launchBrowser();
const live = await startLive(['--gloss', 'en', join(examplesDir, 'main.json')]);
try {
  const p = await Page.open(browser, live);
  await p.pick(['L1', 'A1', 'L2']);
  await p.turn('dialog');
  await p.setEntry('DISTANCE', 2);
  await p.setEntry('COPY', 3);
  await p.click('#dlg-items [data-item="GROUP"]');
  await p.button('Apply');
  await p.turn('dialog');
  await p.page.evaluate(() => { document.getElementById('transcript-box').open = false; });
  await p.page.screenshot({ path: out, fullPage: true });
  await p.quit();
} finally {
  live.proc.kill('SIGINT');
  await browser.close();
}
