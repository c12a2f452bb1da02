// Module resolution hooks (registered by packages.js): a bare specifier imported
// from our own files resolves as if imported from the packages folder. Imports
// inside the packages themselves resolve as usual.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

let packagesParent;

export function initialize({ packages }) {
  packagesParent = pathToFileURL(join(packages, 'package.json')).href;
}

// Not relative, absolute or a URL (node:test, file:…): a package name.
const isBare = (specifier) => !/^(\.{0,2}\/|[a-z][a-z0-9+.-]*:)/i.test(specifier);

export function resolve(specifier, context, nextResolve) {
  const fromPackage = context.parentURL?.includes('/node_modules/');
  if (isBare(specifier) && !fromPackage) return nextResolve(specifier, { ...context, parentURL: packagesParent });
  return nextResolve(specifier, context);
}
