import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';

const KEY = 'kivostall.wallet.active.v1';

test('each operation invokes its command with exactly the key and value', async () => {
  const shell = createFakeStorageShell();
  const storage = createStorageClient(shell.invoke);
  assert.equal(await storage.storageSet(KEY, ' 1\n'), undefined);
  assert.equal(await storage.storageGet(KEY), ' 1\n');
  assert.equal(await storage.storageDelete(KEY), undefined);
  assert.equal(await storage.storageGet(KEY), null);
  assert.deepEqual(shell.calls, [
    { command: 'storage_set', args: { key: KEY, value: ' 1\n' } },
    { command: 'storage_get', args: { key: KEY } },
    { command: 'storage_delete', args: { key: KEY } },
    { command: 'storage_get', args: { key: KEY } },
  ]);
});

test('a native refusal arrives as the very record the native side gave, not as an Error', async () => {
  const shell = createFakeStorageShell();
  const storage = createStorageClient(shell.invoke);
  for (const [command, operation] of [
    ['storage_get', () => storage.storageGet(KEY)],
    ['storage_set', () => storage.storageSet(KEY, '1')],
    ['storage_delete', () => storage.storageDelete(KEY)],
  ]) {
    const record = shell.refuse(command, 'Wallet storage could not be read. Unlock your system credential store.');
    await assert.rejects(operation(), (thrown) => thrown === record && !(thrown instanceof Error));
  }
});

test('a shell refusal given as plain text passes through as that text', async () => {
  const storage = createStorageClient(async () => {
    throw 'Command storage_get not allowed';
  });
  await assert.rejects(storage.storageGet(KEY), (thrown) => thrown === 'Command storage_get not allowed');
});

test('the default client goes through the shell bridge', async () => {
  const seen = [];
  globalThis.window = { __kivoShell: { invoke: async (command, args) => (seen.push([command, args]), 'stored') } };
  try {
    const { storageGet } = await import('../../../web/wallet/storage.js');
    assert.equal(await storageGet(KEY), 'stored');
    assert.deepEqual(seen, [['storage_get', { key: KEY }]]);
  } finally {
    delete globalThis.window;
  }
});
