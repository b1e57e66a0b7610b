// The page's imports run one way: app/ -> features/ -> shared/. A module may
// import from its own layer and the layers after it, never from one before it;
// the entry point (src/main.tsx) and the artwork (src/assets/) are outside the
// order. Run by `npm test`; prints every import that points the wrong way.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const LAYERS = ['app', 'features', 'shared'];
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');

function sourceFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

// The layer a file of src/ belongs to; undefined outside the three folders.
function layerOf(path) {
  const first = relative(root, path).split(sep)[0];
  return LAYERS.includes(first) ? first : undefined;
}

// Static imports, re-exports and dynamic imports with a relative specifier.
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])(\.{1,2}\/[^'"]*)\1/g;

const faults = [];
for (const file of sourceFiles(root)) {
  const layer = layerOf(file);
  if (layer === undefined) continue;
  const text = readFileSync(file, 'utf8');
  for (const match of text.matchAll(IMPORT)) {
    const target = resolve(dirname(file), match[2]);
    const used = layerOf(target);
    if (used !== undefined && LAYERS.indexOf(used) < LAYERS.indexOf(layer)) {
      const line = text.slice(0, match.index).split('\n').length;
      faults.push(`src/${relative(root, file)}:${line}: ${layer}/ may not import from ${used}/ ("${match[2]}")`);
    }
  }
}

if (faults.length > 0) {
  console.error(faults.join('\n'));
  console.error(`check-imports: ${faults.length} import(s) against the order app -> features -> shared`);
  process.exit(1);
}
console.log('check-imports: every import follows app -> features -> shared');
