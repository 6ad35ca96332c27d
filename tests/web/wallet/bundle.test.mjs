import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { bundleWalletPage, TEST_RPC_HOST } from './fixtures/bundle.mjs';

test('the wallet page bundles reproducibly into one self-contained module with its chain endpoint', async () => {
  const [first, second] = [await bundleWalletPage(), await bundleWalletPage()];
  const digest = ({ bytes }) => createHash('sha256').update(bytes).digest('hex');
  assert.equal(digest(first), digest(second));
  assert.deepEqual(first.result.warnings, []);
  // Nothing is left for the page to import at run time, and the endpoint host is written in.
  for (const output of Object.values(first.result.metafile.outputs)) {
    assert.deepEqual(output.imports, []);
  }
  assert.ok(first.text.includes(JSON.stringify(TEST_RPC_HOST)));
});
