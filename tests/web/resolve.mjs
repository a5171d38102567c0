// Loaded with `node --import`: bare package names (three) resolve from the node_modules folder
// named by POMELYN_NODE_MODULES, where the build installs the game page's packages, so the
// source tree needs none of its own.
import { register } from 'node:module';

register('./resolve-hooks.mjs', import.meta.url);
