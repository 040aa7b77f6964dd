// The row loop a user would otherwise script with playwright-core: submit each keyword in the
// page's search field, wait for the result page, read its markup. Listing rows search "p" from
// the top page; sold rows search "va" from the advanced page, then "p" from each result page.
// Starts the local test site as a child on a free loopback port and ends it by its pid. Prints
// one JSON line of figures for both modes.
//
// With --subresources yes the site's result pages load thumbnails, style sheets, a script and an
// ad frame from names under .test, which the browser's own resolver rules map to the site.
//
// usage: node rows.mjs --site-exe PATH [--rows N] [--page-bytes N]
//                      [--listing-keyword PREFIX] [--sold-keyword PREFIX] [--subresources yes|no]
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const options = {
  'site-exe': '', rows: '100', 'page-bytes': '819200',
  'listing-keyword': 'listing ', 'sold-keyword': 'sold ', subresources: 'no',
};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const name = argv[i].replace(/^--/, '');
  if (!(name in options) || i + 1 >= argv.length) {
    console.error('usage: node rows.mjs --site-exe PATH [--rows N] [--page-bytes N] ' +
                  '[--listing-keyword PREFIX] [--sold-keyword PREFIX] [--subresources yes|no]');
    process.exit(2);
  }
  options[name] = argv[i + 1];
}
const rows = Number(options.rows);
const subresources = options.subresources === 'yes';
if (!options['site-exe'] || !(rows > 0) || !['yes', 'no'].includes(options.subresources)) {
  console.error('rows.mjs: --site-exe and a row count are needed');
  process.exit(2);
}

// Every process of ours ends with us, whichever way we end.
let site = null;
let browser = null;
const endSite = () => {
  if (site && site.exitCode === null && site.signalCode === null) site.kill('SIGTERM');
};
process.on('exit', endSite);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    endSite();
    const closing = browser ? browser.close().catch(() => {}) : Promise.resolve();
    await Promise.race([closing, new Promise((r) => setTimeout(r, 5000))]);
    process.exit(1);
  });
}

// Resolves with the site's base URL once it listens; rejects after a bounded wait.
function startSite() {
  return new Promise((resolve, reject) => {
    site = spawn(options['site-exe'],
                 ['--page-bytes', options['page-bytes'], ...(subresources ? ['--subresources'] : [])],
                 { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('test site did not start in 10 s')), 10000);
    site.on('error', (e) => { clearTimeout(timer); reject(e); });
    site.on('exit', (code) => { clearTimeout(timer); reject(new Error(`test site ended: ${code}`)); });
    site.stdout.on('data', (data) => {
      out += data;
      const newline = out.indexOf('\n');
      if (newline < 0) return;
      clearTimeout(timer);
      const url = out.slice(0, newline).trim();
      if (!/^http:\/\/127\.0\.0\.1:\d+\/$/.test(url)) reject(new Error(`test site said ${url}`));
      else resolve(url);
    });
  });
}

// Waits at most limitMs for the site to exit after SIGTERM, then forces it.
async function stopSite(limitMs) {
  if (!site || site.exitCode !== null || site.signalCode !== null) return;
  const exited = new Promise((r) => site.once('exit', r));
  site.kill('SIGTERM');
  const timer = new Promise((r) => setTimeout(() => r('late'), limitMs));
  if (await Promise.race([exited, timer]) === 'late') site.kill('SIGKILL');
}

const tickMs = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString());
function procStats() {
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(entry), {
        parent: Number(fields[1]),
        cpuMs: (Number(fields[11]) + Number(fields[12])) * tickMs,
      });
    } catch {
      // the process ended meanwhile
    }
  }
  return stats;
}
// CPU of the processes below this one (not itself), except the site.
function childrenCpuMs() {
  const stats = procStats();
  let total = 0;
  for (const [pid, stat] of stats) {
    if (pid === process.pid) continue;
    for (let p = stat.parent; p > 1; p = stats.get(p)?.parent ?? 0) {
      if (p === site.pid) break;
      if (p === process.pid) {
        if (pid !== site.pid) total += stat.cpuMs;
        break;
      }
    }
  }
  return total;
}
const browserCpuMs = childrenCpuMs;
const ownCpuMs = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
const siteCpuMs = () => procStats().get(site.pid)?.cpuMs ?? 0;

function summarize(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length, Math.max(1, Math.ceil(q * sorted.length))) - 1];
  return { median: at(0.5), p95: at(0.95) };
}

const encode = (text) => new URLSearchParams({ v: text }).toString().slice(2);

async function runMode(page, baseUrl, mode) {
  await page.goto(baseUrl + mode.startPath, { waitUntil: 'load' });
  const perRow = [];
  const content = [];
  const cpu0 = ownCpuMs();
  const browser0 = browserCpuMs();
  const site0 = siteCpuMs();
  const started = performance.now();
  for (let i = 0; i < rows; i++) {
    const field = i === 0 ? mode.firstField : 'p';
    const t0 = performance.now();
    await Promise.all([
      page.waitForNavigation({ waitUntil: 'load' }),
      page.evaluate(([name, keyword]) => {
        const input = document.getElementsByName(name)[0];
        input.value = keyword;
        input.form.submit();
      }, [field, mode.keyword + i]),
    ]);
    const t1 = performance.now();
    const html = await page.content();
    if (html.length < 100) throw new Error('empty page');
    const t2 = performance.now();
    perRow.push(t2 - t0);
    content.push(t2 - t1);
  }
  const wall = performance.now() - started;
  const cpu = ownCpuMs() - cpu0;
  const browserCpu = browserCpuMs() - browser0;
  const siteCpu = siteCpuMs() - site0;

  // Addresses of the rows' kind by navigation alone, in the same page: with keywords no row
  // searched, then the first rows' own again (a page just shown may load again faster).
  const bareLoads = async (count, keywordOf) => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const field = i === 0 ? mode.firstField : 'p';
      const url = `${baseUrl}${mode.resultPath}?${field}=${encode(keywordOf(i))}`;
      const t0 = performance.now();
      await page.goto(url, { waitUntil: 'load' });
      times.push(performance.now() - t0);
    }
    return summarize(times);
  };
  const nav = await bareLoads(rows, (i) => mode.keyword + 'b' + i);
  const again = await bareLoads(Math.min(rows, 20), (i) => mode.keyword + i);
  const row = summarize(perRow);
  const markup = summarize(content);
  return {
    rows,
    rowsPerMinute: (rows / wall) * 60000,
    medianMs: row.median,
    p95Ms: row.p95,
    cpuMsPerRow: cpu / rows,
    browserCpuMsPerRow: browserCpu / rows,
    siteCpuMsPerRow: siteCpu / rows,
    bareMedianMs: nav.median,
    bareP95Ms: nav.p95,
    bareAgainMedianMs: again.median,
    contentMedianMs: markup.median,
    contentP95Ms: markup.p95,
  };
}

const baseUrl = await startSite();
try {
  const executablePath = process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  browser = await chromium.launch({
    executablePath,
    headless: true,
    // The sandbox refuses to run as root, and only there.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           ...(subresources ? [`--host-resolver-rules=MAP *.test 127.0.0.1:${new URL(baseUrl).port}`]
                            : [])],
    timeout: 60000,
  });
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  const listing = await runMode(page, baseUrl, {
    startPath: '', firstField: 'p', resultPath: 'search/search',
    keyword: options['listing-keyword'],
  });
  const sold = await runMode(page, baseUrl, {
    startPath: 'search/advanced?p=&ei=UTF-8&auccat=0&slider=0&tab=cl', firstField: 'va',
    resultPath: 'closedsearch/closedsearch', keyword: options['sold-keyword'],
  });
  await browser.close();
  browser = null;
  console.log(JSON.stringify({ listing, sold }));
} finally {
  if (browser) await browser.close().catch(() => {});
  await stopSite(5000);
}
