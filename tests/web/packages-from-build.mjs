// Loaded with `node --import`: the renderer's tests import its packages ("three", "@pixiv/three-vrm")
// by bare name, and those live in the build tree (KANVEL_WEB_PACKAGES names its node_modules), not
// beside the sources in the checkout. Node's own resolution walks up from the importing file only.
import { register } from 'node:module';

const modules = process.env.KANVEL_WEB_PACKAGES;
if (!modules) throw new Error('KANVEL_WEB_PACKAGES must name the node_modules folder of the build tree');
register('./packages-from-build-hooks.mjs', import.meta.url, { data: { modules } });
