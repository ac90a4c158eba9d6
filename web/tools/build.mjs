// Builds the renderer folder: index.html, the bundled script and the sample avatar.
//   node tools/build.mjs [output folder] [node_modules folder]
// The packages come from the node_modules folder given; the build installs them into the build tree,
// so that nothing is written into the checkout. Run without arguments (npm run build), it works in the
// scripts' build folder: the packages from build/web/node_modules, the page into
// build/share/kanvel/WebVRM.
import { copyFileSync, mkdirSync, writeFileSync, renameSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { buildSampleVRM } from './make-sample-vrm.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] || path.join(web, '..', 'build', 'share', 'kanvel', 'WebVRM'));
const modules = path.resolve(process.argv[3] || path.join(web, '..', 'build', 'web', 'node_modules'));
// Resolving from a file beside node_modules finds the packages there and nowhere else.
const fromModules = createRequire(path.join(path.dirname(modules), 'package.json'));
const { build } = await import(pathToFileURL(fromModules.resolve('esbuild')).href);

// The renderer's own bare imports resolve from that folder, whatever lies above web/ (an old
// web/node_modules would otherwise win); the packages' imports among themselves keep npm's layout.
const packagesFromModules = {
  name: 'packages-from-modules',
  setup(bundler) {
    bundler.onResolve({ filter: /^[^./]/ }, async (args) => {
      if (args.pluginData === modules || args.importer.startsWith(modules + path.sep)) return undefined;
      const found = await bundler.resolve(args.path, { kind: args.kind, resolveDir: path.dirname(modules), pluginData: modules });
      return found.errors.length > 0 ? { errors: found.errors } : found;
    });
  },
};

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
  plugins: [packagesFromModules],
});
copyFileSync(path.join(web, 'index.html'), path.join(out, 'index.html'));
const sample = path.join(out, 'models', 'sample.vrm');
writeFileSync(`${sample}.tmp`, buildSampleVRM());
renameSync(`${sample}.tmp`, sample);
