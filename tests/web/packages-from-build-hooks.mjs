// Resolves every bare import of a file outside the packages folder as if it were made beside that
// folder; imports among the packages themselves keep npm's own layout.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

let modulesURL = '';
let besideModules = '';

export function initialize({ modules }) {
  modulesURL = pathToFileURL(modules + path.sep).href;
  besideModules = pathToFileURL(path.join(path.dirname(modules), 'package.json')).href;
}

const bare = (specifier) => !/^(\.|\/|[a-z][a-z0-9+.-]*:)/i.test(specifier);

export async function resolve(specifier, context, nextResolve) {
  const fromPackage = context.parentURL?.startsWith(modulesURL);
  if (!bare(specifier) || fromPackage) return nextResolve(specifier, context);
  return nextResolve(specifier, { ...context, parentURL: besideModules });
}
