// Prints what each package (and each folder of our own code) takes of the interface's script: the built
// bundle's bytes are credited, through its source map, to the file they came from. "gzip alone" is that part
// compressed by itself, an upper bound of what it adds to the compressed script.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { SourceMapConsumer } from 'source-map-js';
import { build } from 'vite';

const ROWS = 12;
const root = path.resolve(import.meta.dirname, '..');
const out = mkdtempSync(path.join(tmpdir(), 'lumra-bundle-parts-'));

/** The npm package a source belongs to, or our own code's folder. */
function partOf(source) {
  const pkg = source.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/);
  if (pkg) return pkg[1];
  if (source.includes('contracts/')) return '@lumra/contracts';
  const own = source.match(/src\/([^/]+(?:\/[^/.]+(?=\/))?)/);
  return own ? `ui/src/${own[1]}` : '(other)';
}

try {
  await build({ root, logLevel: 'silent', build: { outDir: out, emptyOutDir: true, sourcemap: true } });
  const assets = path.join(out, 'assets');
  const script = readdirSync(assets).find((f) => f.endsWith('.js'));
  const code = readFileSync(path.join(assets, script), 'utf8');
  const map = new SourceMapConsumer(JSON.parse(readFileSync(path.join(assets, `${script}.map`), 'utf8')));

  const lineStarts = [0];
  for (let i = code.indexOf('\n'); i !== -1; i = code.indexOf('\n', i + 1)) lineStarts.push(i + 1);
  const starts = [];
  map.eachMapping((m) => starts.push([lineStarts[m.generatedLine - 1] + m.generatedColumn, m.source]));
  starts.sort((a, b) => a[0] - b[0]);

  // Each mapped stretch runs to the next mapping; what comes before the first belongs to the bundler.
  const parts = new Map();
  const credit = (part, from, to) => parts.set(part, (parts.get(part) ?? '') + code.slice(from, to));
  credit('(bundler)', 0, starts[0]?.[0] ?? code.length);
  starts.forEach(([at, source], i) => credit(source ? partOf(source) : '(bundler)', at, starts[i + 1]?.[0] ?? code.length));

  const kib = (n) => (n / 1024).toFixed(1).padStart(6);
  console.log(`bundle by part: ${kib(code.length)} KiB minified, ${kib(gzipSync(code, { level: 9 }).length)} KiB gzip in all`);
  const rows = [...parts].map(([part, text]) => [part, text.length, gzipSync(text, { level: 9 }).length]).sort((a, b) => b[2] - a[2]);
  for (const [part, raw, gz] of rows.slice(0, ROWS)) console.log(`  ${part.padEnd(28)} ${kib(raw)} KiB minified ${kib(gz)} KiB gzip alone`);
  const rest = rows.slice(ROWS);
  if (rest.length) console.log(`  ${`${rest.length} smaller parts`.padEnd(28)} ${kib(rest.reduce((sum, r) => sum + r[1], 0))} KiB minified`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
