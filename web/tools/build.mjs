// Builds the renderer folder: index.html, the bundled script and the sample avatar.
//   node tools/build.mjs <output folder>
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSampleVRM } from './make-sample-vrm.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] || path.join(web, '..', 'resources', 'WebVRM'));
mkdirSync(path.join(out, 'models'), { recursive: true });

await build({
  entryPoints: [path.join(web, 'src', 'main.mjs')],
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  legalComments: 'eof',  // keeps the libraries' notices in the shipped script
  outfile: path.join(out, 'webvrm.js'),
  logLevel: 'warning',
});
copyFileSync(path.join(web, 'index.html'), path.join(out, 'index.html'));
const sample = path.join(out, 'models', 'sample.vrm');
writeFileSync(`${sample}.tmp`, buildSampleVRM());
renameSync(`${sample}.tmp`, sample);
