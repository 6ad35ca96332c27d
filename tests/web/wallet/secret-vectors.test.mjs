import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { entropyToMnemonic, mnemonicToSeedSync } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { HDNodeWallet } from 'ethers';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { WalletVault } from '../../../web/wallet/vault.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';

const { passphrase, vectors } = JSON.parse(readFileSync(new URL('./fixtures/bip39-english-vectors.json', import.meta.url)));

describe('published BIP-39 English vectors', () => {
  for (const { entropy, mnemonic, seed } of vectors) {
    const words = mnemonic.split(' ').length;
    describe(`${words} words from ${entropy.slice(0, 8)}…`, () => {
      test('the phrase library gives the published phrase and seed', () => {
        assert.equal(entropyToMnemonic(Buffer.from(entropy, 'hex'), wordlist), mnemonic);
        assert.equal(Buffer.from(mnemonicToSeedSync(mnemonic, passphrase)).toString('hex'), seed);
      });

      test('the vault takes the phrase, typed loosely, as its normalised form', () => {
        const typed = `\n ${mnemonic.toUpperCase().replaceAll(' ', ' \t ')}  `;
        assert.deepEqual(new WalletVault({ storage: {} }).parseSecret(typed), { kind: 'mnemonic', value: mnemonic });
      });

      test('the vault derives the same first account as an independent wallet library', () => {
        const account = new WalletVault({ storage: {} }).accountFromSecret({ kind: 'mnemonic', value: mnemonic });
        assert.equal(account.address, HDNodeWallet.fromPhrase(mnemonic, '', "m/44'/60'/0'/0/0").address);
      });

      if (entropy.length === 32) {
        test('a new wallet made from this entropy stores the published phrase', async () => {
          const shell = createFakeStorageShell();
          const vault = new WalletVault({
            storage: createStorageClient(shell.invoke),
            getRandomValues: (bytes) => bytes.set(Buffer.from(entropy, 'hex')),
          });
          assert.equal((await vault.createSecret()).value, mnemonic);
          assert.equal(shell.values.get('kivostall.wallet.v1'), JSON.stringify({ kind: 'mnemonic', value: mnemonic }));
        });
      }
    });
  }
});

test('"test test … junk" gives 0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266 at m/44\'/60\'/0\'/0/0', () => {
  const vault = new WalletVault({ storage: {} });
  const secret = vault.parseSecret('test test test test test test test test test test test junk');
  assert.equal(vault.accountFromSecret(secret).address, '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266');
});
