// Takes the README's picture of a live session: node screenshot.mjs RUNNER EXAMPLES_DIR OUT.png
import { join } from 'node:path';
import { Page, launchBrowser, startLive } from './harness.mjs';

const [, , , examplesDir, out] = process.argv;
const browser = await launchBrowser();
const live = await startLive([join(examplesDir, 'main.json')]);
const p = await Page.open(browser, live);
await p.pick(['L1', 'A1', 'L2']);
await p.turn('dialog');
await p.setEntry('DISTANCE', 2);
await p.setEntry('COPY', 3);
await p.click('#dlg-items [data-item="GROUP"]');
await p.button('Apply');
await p.turn('dialog');
await p.page.evaluate(() => { const t = document.getElementById('transcript'); t.scrollTop = t.scrollHeight; });
await p.page.screenshot({ path: out });
await p.quit();
await browser.close();
