import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'esbuild';

const ENTRY = fileURLToPath(new URL('../../../web/wallet/main.js', import.meta.url));

async function bundle() {
  const result = await build({ entryPoints: [ENTRY], bundle: true, format: 'esm', platform: 'browser', write: false });
  assert.deepEqual(result.warnings, []);
  return result.outputFiles[0].contents;
}

test('the wallet page bundles reproducibly into one self-contained module', async (t) => {
  const [first, second] = [await bundle(), await bundle()];
  const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
  assert.equal(digest(first), digest(second));

  // Loaded from a folder without node_modules, so any import the bundle left open would fail.
  const folder = await mkdtemp(join(tmpdir(), 'kivo-wallet-bundle-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const file = join(folder, 'wallet.js');
  await writeFile(file, first);
  const page = await import(pathToFileURL(file));

  const vault = new page.WalletVault({ storage: {} });
  const secret = vault.parseSecret('test test test test test test test test test test test junk');
  assert.equal(vault.accountFromSecret(secret).address, '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266');
  assert.equal(page.requireQuantity('0x1237'), 4663n);
  const typedData = { primaryType: 'T', domain: { chainId: '0x1237' }, types: { T: [] }, message: {} };
  assert.equal(page.TypedDataValidator.validate(typedData, 4663).domain.chainId, 4663);
});
