import { pathToFileURL } from 'node:url';

const modules = process.env.POMELYN_NODE_MODULES;

export async function resolve(specifier, context, next) {
  const bare = !/^(\.|\/|[a-z]+:)/.test(specifier);
  if (modules && bare) {
    // resolve as if imported from a file beside the folder, which finds node_modules/<name>
    return next(specifier, { ...context, parentURL: pathToFileURL(`${modules}/../resolve.mjs`).href });
  }
  return next(specifier, context);
}
