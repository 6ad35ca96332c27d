import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { CONNECTED_FLAG_KEY, WALLET_SECRET_KEY, WalletVault } from '../../../web/wallet/vault.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';

const JUNK = 'test test test test test test test test test test test junk';
const JUNK_ADDRESS = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const JUNK_KEY = '0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80';
const ABOUT = `${'abandon '.repeat(11)}about`;
const PHRASE_MESSAGE = 'Enter a valid recovery phrase or private key.';
const DAMAGED = 'Wallet storage could not be read. Restore from your backup.';
const EXISTS = 'A wallet already exists. Back it up and remove it before importing another.';
const GROUP_ORDER = 'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141';

// The curve library that the account library runs on, so that its own refusal is the expectation.
const requireFromViem = createRequire(fileURLToPath(import.meta.resolve('viem')));
const { secp256k1 } = requireFromViem('@noble/curves/secp256k1');
function curveRefusal(hexKey) {
  try {
    secp256k1.getPublicKey(hexKey);
  } catch (error) {
    return error.message;
  }
  assert.fail('the curve library accepted the key');
}

function vaultOver(initial = {}, options = {}) {
  const shell = createFakeStorageShell(initial);
  const vault = new WalletVault({ storage: createStorageClient(shell.invoke), ...options });
  return { shell, vault };
}

function stored(kind, value) {
  return JSON.stringify({ kind, value });
}

function refusal(message) {
  return { name: 'Error', message };
}

describe('parseSecret', () => {
  const vault = new WalletVault({ storage: {} });
  for (const [name, text, expected] of [
    ['a phrase in capitals with odd blanks', `  TEST Test\n\ttest   test\r\ntest test TEST test test test test JUNK \n`, JUNK],
    ['a phrase with Unicode spaces', JUNK.replaceAll(' ', '\u00a0\u3000\u2003'), JUNK],
    ['a 24-word phrase', `${'ABANDON '.repeat(23)}ART`, `${'abandon '.repeat(23)}art`],
    ['a key with 0x', JUNK_KEY, JUNK_KEY],
    ['64 digits without 0x', JUNK_KEY.slice(2), JUNK_KEY],
    ['a key with 0X and capitals', `  0X${JUNK_KEY.slice(2).toUpperCase()}\n`, JUNK_KEY],
  ]) {
    test(`normalises ${name}`, () => {
      const kind = expected.startsWith('0x') ? 'privateKey' : 'mnemonic';
      assert.deepEqual(vault.parseSecret(text), { kind, value: expected });
    });
  }

  for (const [name, text] of [
    ['a phrase whose checksum fails', 'abandon '.repeat(12).trim()],
    ['13 valid words', `${ABOUT} abandon`],
    ['11 valid words', 'abandon '.repeat(11).trim()],
    ['a word outside the list', `${'abandon '.repeat(11)}abou`],
    ['words joined without blanks', ABOUT.replaceAll(' ', '')],
    ['a phrase in full-width letters', ABOUT.replace(/[a-z]/g, (c) => String.fromCodePoint(c.codePointAt(0) + 0xfee0))],
    ['a key with a blank inside', `${JUNK_KEY.slice(0, 20)} ${JUNK_KEY.slice(20)}`],
    ['63 digits', JUNK_KEY.slice(0, -1)],
    ['65 digits', `${JUNK_KEY}0`],
    ['nothing', '  \n '],
    ['a value that is not text', 12],
  ]) {
    test(`refuses ${name} with the phrase message`, () => {
      assert.throws(() => vault.parseSecret(text), refusal(PHRASE_MESSAGE));
    });
  }

  for (const [name, digits] of [
    ['64 zeros', '0'.repeat(64)],
    ['the group order', GROUP_ORDER],
    ['the largest 64-digit value', 'f'.repeat(64)],
  ]) {
    test(`refuses ${name} with the curve library's own error`, () => {
      const expected = curveRefusal(digits);
      assert.notEqual(expected, PHRASE_MESSAGE);
      assert.throws(() => vault.parseSecret(digits), { message: expected });
    });
  }

  test('accepts the largest valid key, one below the group order', () => {
    const below = (BigInt(`0x${GROUP_ORDER}`) - 1n).toString(16);
    assert.equal(vault.parseSecret(below).value, `0x${below}`);
  });
});

describe('accountFromSecret', () => {
  const vault = new WalletVault({ storage: {} });
  test('derives m/44\'/60\'/0\'/0/0 of a phrase, and a key gives its own account', () => {
    for (const secret of [
      { kind: 'mnemonic', value: JUNK },
      { kind: 'privateKey', value: JUNK_KEY },
    ]) {
      const account = vault.accountFromSecret(secret);
      assert.equal(account.address, JUNK_ADDRESS);
      for (const signer of ['signMessage', 'signTypedData', 'signTransaction']) {
        assert.equal(typeof account[signer], 'function');
      }
    }
  });
  test('signs with the derived key', async () => {
    const account = vault.accountFromSecret({ kind: 'mnemonic', value: JUNK });
    const fromKey = vault.accountFromSecret({ kind: 'privateKey', value: JUNK_KEY });
    assert.equal(await account.signMessage({ message: 'kivo' }), await fromKey.signMessage({ message: 'kivo' }));
  });
});

describe('readStoredSecret', () => {
  test('gives null when nothing is stored', async () => {
    assert.equal(await vaultOver().vault.readStoredSecret(), null);
  });

  test('normalises the stored secret again without rewriting it', async () => {
    const text = stored('mnemonic', `  ${JUNK.toUpperCase()}\n`);
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: text });
    assert.deepEqual(await vault.readStoredSecret(), { kind: 'mnemonic', value: JUNK });
    assert.equal(shell.values.get(WALLET_SECRET_KEY), text);
  });

  for (const [name, text] of [
    ['text that is not JSON', `{"kind":"mnemonic","value":"${JUNK}"`],
    ['an empty text', ''],
    ['JSON null', 'null'],
    ['an array', JSON.stringify(['mnemonic', JUNK])],
    ['a JSON string', JSON.stringify(JUNK)],
    ['no kind', JSON.stringify({ value: JUNK })],
    ['no value', JSON.stringify({ kind: 'mnemonic' })],
    ['a value that is not text', JSON.stringify({ kind: 'mnemonic', value: JUNK.split(' ') })],
    ['a mnemonic kind holding a key', stored('mnemonic', JUNK_KEY)],
    ['a key kind holding a phrase', stored('privateKey', JUNK)],
    ['an unknown kind', stored('seed', JUNK)],
    ['a phrase whose checksum fails', stored('mnemonic', 'abandon '.repeat(12).trim())],
    ['a key outside the curve', stored('privateKey', `0x${'0'.repeat(64)}`)],
  ]) {
    test(`refuses ${name}`, async () => {
      const { vault } = vaultOver({ [WALLET_SECRET_KEY]: text });
      await assert.rejects(vault.readStoredSecret(), refusal(DAMAGED));
    });
  }

  test('passes a native refusal on unchanged', async () => {
    const { shell, vault } = vaultOver();
    const record = shell.refuse('storage_get', 'Wallet storage could not be read. Unlock your system credential store.');
    await assert.rejects(vault.readStoredSecret(), (thrown) => thrown === record);
  });
});

describe('importSecret', () => {
  test('stores the normalised secret as compact JSON, kind first', async () => {
    for (const [secret, text] of [
      [{ kind: 'mnemonic', value: `\t${JUNK.toUpperCase()}  ` }, `{"kind":"mnemonic","value":"${JUNK}"}`],
      [{ kind: 'privateKey', value: JUNK_KEY.slice(2).toUpperCase() }, `{"kind":"privateKey","value":"${JUNK_KEY}"}`],
    ]) {
      const { shell, vault } = vaultOver();
      await vault.importSecret(secret);
      assert.equal(shell.values.get(WALLET_SECRET_KEY), text);
      assert.deepEqual(await vault.readStoredSecret(), JSON.parse(text));
    }
  });

  test('refuses a kind that is not the kind of the value, before touching storage', async () => {
    const { shell, vault } = vaultOver();
    await assert.rejects(vault.importSecret({ kind: 'mnemonic', value: JUNK_KEY }), refusal('Invalid wallet secret kind.'));
    await assert.rejects(vault.importSecret({ kind: 'privateKey', value: JUNK }), refusal('Invalid wallet secret kind.'));
    await assert.rejects(vault.importSecret({ kind: 'mnemonic', value: 'not a phrase' }), refusal(PHRASE_MESSAGE));
    assert.deepEqual(shell.calls, []);
  });

  test('refuses while a secret is stored and leaves it untouched', async () => {
    const text = stored('privateKey', JUNK_KEY);
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: text });
    await assert.rejects(vault.importSecret({ kind: 'mnemonic', value: ABOUT }), refusal(EXISTS));
    assert.equal(shell.values.get(WALLET_SECRET_KEY), text);
    assert.ok(!shell.calls.some((call) => call.command === 'storage_set'));
  });

  test('refuses over a damaged secret and stores nothing', async () => {
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: 'damaged' });
    await assert.rejects(vault.importSecret({ kind: 'mnemonic', value: ABOUT }), refusal(DAMAGED));
    await assert.rejects(vault.createSecret(), refusal(DAMAGED));
    assert.equal(shell.values.get(WALLET_SECRET_KEY), 'damaged');
    assert.ok(!shell.calls.some((call) => call.command === 'storage_set'));
  });

  test('passes a native refusal of the write on unchanged', async () => {
    const { shell, vault } = vaultOver();
    const record = shell.refuse('storage_set', 'Wallet could not be saved in the system credential store.');
    await assert.rejects(vault.importSecret({ kind: 'mnemonic', value: ABOUT }), (thrown) => thrown === record);
  });
});

describe('createSecret', () => {
  // Fills the buffer with known entropy and keeps it, so the test can look at it afterwards.
  function recordingSource(entropyHex = '7f'.repeat(16)) {
    const buffers = [];
    const source = (bytes) => {
      buffers.push(bytes);
      bytes.set(Buffer.from(entropyHex, 'hex'));
      return bytes;
    };
    return { buffers, source };
  }

  test('stores and gives the 12-word phrase of 16 bytes of entropy, then zeroes the entropy', async () => {
    const { buffers, source } = recordingSource();
    const { shell, vault } = vaultOver({}, { getRandomValues: source });
    const secret = await vault.createSecret();
    assert.deepEqual(secret, {
      kind: 'mnemonic',
      value: 'legal winner thank year wave sausage worth useful legal winner thank yellow',
    });
    assert.equal(shell.values.get(WALLET_SECRET_KEY), stored('mnemonic', secret.value));
    assert.equal(buffers.length, 1);
    assert.ok(buffers[0] instanceof Uint8Array);
    assert.deepEqual(buffers[0], new Uint8Array(16));
  });

  test('zeroes the entropy when the creation fails', async () => {
    const cases = [
      ['a secret is stored', { [WALLET_SECRET_KEY]: stored('mnemonic', JUNK) }, null, EXISTS],
      ['the stored secret is damaged', { [WALLET_SECRET_KEY]: '{' }, null, DAMAGED],
      ['the native side refuses', {}, 'Wallet could not be saved in the system credential store.', null],
    ];
    for (const [name, initial, nativeRefusal, message] of cases) {
      const { buffers, source } = recordingSource();
      const { shell, vault } = vaultOver(initial, { getRandomValues: source });
      const record = nativeRefusal && shell.refuse('storage_set', nativeRefusal);
      await assert.rejects(vault.createSecret(), (thrown) => (record ? thrown === record : thrown.message === message), name);
      assert.deepEqual(buffers[0], new Uint8Array(16), name);
    }
  });

  test('zeroes what the random source wrote even when it fails', async () => {
    const buffers = [];
    const { vault } = vaultOver({}, {
      getRandomValues(bytes) {
        buffers.push(bytes);
        bytes.fill(0xab, 0, 8);
        throw new Error('random source failed');
      },
    });
    await assert.rejects(vault.createSecret(), refusal('random source failed'));
    assert.deepEqual(buffers[0], new Uint8Array(16));
  });

  test('two creations at once store one secret and the second is refused', async () => {
    let counter = 0;
    const { shell, vault } = vaultOver({}, { getRandomValues: (bytes) => bytes.fill(++counter) });
    const outcomes = await Promise.allSettled([vault.createSecret(), vault.createSecret()]);
    assert.equal(outcomes[0].status, 'fulfilled');
    assert.equal(outcomes[1].status, 'rejected');
    assert.equal(outcomes[1].reason.message, EXISTS);
    assert.equal(shell.values.get(WALLET_SECRET_KEY), stored('mnemonic', outcomes[0].value.value));
    assert.equal(shell.calls.filter((call) => call.command === 'storage_set').length, 1);
  });

  test('uses the page\'s Web Crypto source by default', async () => {
    const first = vaultOver();
    const second = vaultOver();
    const [a, b] = [await first.vault.createSecret(), await second.vault.createSecret()];
    assert.notEqual(a.value, b.value);
    for (const secret of [a, b]) {
      assert.equal(secret.value.split(' ').length, 12);
      assert.deepEqual(first.vault.parseSecret(secret.value), secret);
    }
  });
});

describe('connected flag', () => {
  for (const [text, expected] of [
    ['1', true],
    [' 1', false],
    ['1\n', false],
    ['true', false],
    ['0', false],
    ['', false],
    [undefined, false],
  ]) {
    test(`the stored text ${JSON.stringify(text) ?? 'none'} reads as ${expected ? 'connected' : 'not connected'}`, async () => {
      const { vault } = vaultOver(text === undefined ? {} : { [CONNECTED_FLAG_KEY]: text });
      assert.equal(await vault.readConnectedFlag(), expected);
    });
  }

  test('writes "1" and "0"', async () => {
    const { shell, vault } = vaultOver();
    await vault.writeConnectedFlag(true);
    assert.equal(shell.values.get(CONNECTED_FLAG_KEY), '1');
    await vault.writeConnectedFlag(false);
    assert.equal(shell.values.get(CONNECTED_FLAG_KEY), '0');
  });

  test('passes a native refusal of the read on unchanged', async () => {
    const { shell, vault } = vaultOver();
    const record = shell.refuse('storage_get', 'The system credential store is unavailable.');
    await assert.rejects(vault.readConnectedFlag(), (thrown) => thrown === record);
  });
});

describe('removeWallet', () => {
  test('clears the flag first, then deletes the secret, without reading it', async () => {
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: 'damaged', [CONNECTED_FLAG_KEY]: '1' });
    await vault.removeWallet();
    assert.deepEqual(shell.calls, [
      { command: 'storage_set', args: { key: CONNECTED_FLAG_KEY, value: '0' } },
      { command: 'storage_delete', args: { key: WALLET_SECRET_KEY } },
    ]);
    assert.deepEqual(Object.fromEntries(shell.values), { [CONNECTED_FLAG_KEY]: '0' });
    await vault.importSecret({ kind: 'mnemonic', value: ABOUT });
    assert.equal(shell.values.get(WALLET_SECRET_KEY), stored('mnemonic', ABOUT));
  });

  test('keeps the secret when the flag cannot be cleared', async () => {
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: stored('mnemonic', JUNK) });
    const record = shell.refuse('storage_set', 'Wallet could not be saved in the system credential store.');
    await assert.rejects(vault.removeWallet(), (thrown) => thrown === record);
    assert.equal(shell.values.get(WALLET_SECRET_KEY), stored('mnemonic', JUNK));
    assert.ok(!shell.calls.some((call) => call.command === 'storage_delete'));
  });
});

describe('vaultQueue', () => {
  test('runs writes one at a time in call order while reads go straight through', async () => {
    const { shell, vault } = vaultOver({ [CONNECTED_FLAG_KEY]: '1' });
    const release = shell.hold('storage_set');
    const writes = [
      vault.writeConnectedFlag(false),
      vault.removeWallet(),
      vault.importSecret({ kind: 'mnemonic', value: ABOUT }),
      vault.writeConnectedFlag(true),
    ];
    assert.equal(await vault.readConnectedFlag(), true);
    const described = () => shell.calls.map(({ command, args }) => `${command} ${args.key} ${args.value ?? ''}`.trim());
    const read = `storage_get ${CONNECTED_FLAG_KEY}`;
    assert.deepEqual(described().sort(), [read, `storage_set ${CONNECTED_FLAG_KEY} 0`], 'only the first write started');
    release();
    await Promise.all(writes);
    assert.deepEqual(
      described().filter((call) => call !== read),
      [
        `storage_set ${CONNECTED_FLAG_KEY} 0`,
        `storage_set ${CONNECTED_FLAG_KEY} 0`,
        `storage_delete ${WALLET_SECRET_KEY}`,
        `storage_get ${WALLET_SECRET_KEY}`,
        `storage_set ${WALLET_SECRET_KEY} ${stored('mnemonic', ABOUT)}`,
        `storage_set ${CONNECTED_FLAG_KEY} 1`,
      ],
    );
  });

  test('a failed operation gives its caller the failure and the queue goes on', async () => {
    const { shell, vault } = vaultOver({ [WALLET_SECRET_KEY]: stored('mnemonic', JUNK) });
    const failing = vault.importSecret({ kind: 'mnemonic', value: ABOUT });
    const following = vault.writeConnectedFlag(true);
    await assert.rejects(failing, refusal(EXISTS));
    assert.equal(await following, undefined);
    assert.equal(shell.values.get(CONNECTED_FLAG_KEY), '1');
  });
});
