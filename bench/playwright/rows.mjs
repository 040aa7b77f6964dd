// The row loop a user would otherwise script: submit each keyword in the page's search field,
// wait for the result page, read its markup. Prints one JSON line of figures.
// usage: node rows.mjs SITE_URL FIELD_OF_FIRST_ROW ROWS [KEYWORD_PREFIX]
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

const [siteUrl, firstField = 'p', rowsText = '100', prefix = 'bench'] = process.argv.slice(2);
const rows = Number(rowsText);
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'])
  .toString().trim();

const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(siteUrl, { waitUntil: 'load' });

const perRow = [];
const cpuStart = process.cpuUsage();
const started = performance.now();
for (let i = 0; i < rows; i++) {
  const field = i === 0 ? firstField : 'p';
  const t0 = performance.now();
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.evaluate(([name, keyword]) => {
      const input = document.getElementsByName(name)[0];
      input.value = keyword;
      input.form.submit();
    }, [field, `${prefix}${i}`]),
  ]);
  const html = await page.content();
  if (html.length < 100) throw new Error('empty page');
  perRow.push(performance.now() - t0);
}
const wall = performance.now() - started;
const cpu = process.cpuUsage(cpuStart);
await browser.close();

perRow.sort((a, b) => a - b);
const pick = (q) => perRow[Math.min(perRow.length - 1, Math.floor(q * perRow.length))];
console.log(JSON.stringify({
  rows,
  rowsPerMinute: (rows / wall) * 60000,
  medianMs: pick(0.5),
  p95Ms: pick(0.95),
  cpuMsPerRow: (cpu.user + cpu.system) / 1000 / rows,
}));
