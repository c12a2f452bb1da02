// Loaded through NODE_OPTIONS' --import by node.sh: the tests' packages are installed in
// the build folder (PELL_E2E_PACKAGES), not beside the tests, so a bare import
// from the tests or the benches is looked up there.
import { register } from 'node:module';

const packages = process.env.PELL_E2E_PACKAGES;
if (!packages) throw new Error('PELL_E2E_PACKAGES must name the folder holding the tests\' node_modules (run through tests/e2e/node.sh)');
register('./packages_hooks.js', import.meta.url, { data: { packages } });
