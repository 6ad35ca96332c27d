import { entropyToMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { accountFromSecret, parseSecret } from './secret.js';
import { createSerialQueue } from './serial-queue.js';
import * as pageStorage from './storage.js';
import { isPlainObject } from './validators.js';

export const WALLET_SECRET_KEY = 'kivostall.wallet.v1';
export const CONNECTED_FLAG_KEY = 'kivostall.wallet.active.v1';

const DAMAGED_SECRET = 'Wallet storage could not be read. Restore from your backup.';

function storedSecretText(secret) {
  return JSON.stringify({ kind: secret.kind, value: secret.value });
}

// The stored secret is never trusted as written: it is parsed again exactly as typed input would
// be, and any doubt about it is one message that sends the user to their backup.
function secretFromStoredText(text) {
  try {
    const stored = JSON.parse(text);
    if (isPlainObject(stored) && Object.hasOwn(stored, 'kind') && typeof stored.value === 'string') {
      const secret = parseSecret(stored.value);
      if (secret.kind === stored.kind) {
        return secret;
      }
    }
  } catch {
    // A text that is not JSON, or a value that is no valid secret, is as damaged as a wrong shape.
  }
  throw new Error(DAMAGED_SECRET);
}

// The user's one account at rest. It keeps nothing in memory; every read goes to the credential
// store, and every write goes through the vault queue so that a test-then-write never interleaves
// with another write of this page.
export class WalletVault {
  #storage;
  #getRandomValues;
  #vaultQueue = createSerialQueue();

  constructor({ storage = pageStorage, getRandomValues = (bytes) => crypto.getRandomValues(bytes) } = {}) {
    this.#storage = storage;
    this.#getRandomValues = getRandomValues;
  }

  parseSecret(text) {
    return parseSecret(text);
  }

  accountFromSecret(secret) {
    return accountFromSecret(secret);
  }

  async readStoredSecret() {
    const text = await this.#storage.storageGet(WALLET_SECRET_KEY);
    return text === null ? null : secretFromStoredText(text);
  }

  async importSecret(secret) {
    const normalised = parseSecret(secret.value);
    if (normalised.kind !== secret.kind) {
      throw new Error('Invalid wallet secret kind.');
    }
    return this.#vaultQueue(async () => {
      if ((await this.readStoredSecret()) !== null) {
        throw new Error('A wallet already exists. Back it up and remove it before importing another.');
      }
      await this.#storage.storageSet(WALLET_SECRET_KEY, storedSecretText(normalised));
    });
  }

  async createSecret() {
    const entropy = new Uint8Array(16);
    try {
      this.#getRandomValues(entropy);
      const secret = { kind: 'mnemonic', value: entropyToMnemonic(entropy, wordlist) };
      await this.importSecret(secret);
      return secret;
    } finally {
      entropy.fill(0);
    }
  }

  async readConnectedFlag() {
    return (await this.#storage.storageGet(CONNECTED_FLAG_KEY)) === '1';
  }

  writeConnectedFlag(connected) {
    return this.#vaultQueue(() => this.#storage.storageSet(CONNECTED_FLAG_KEY, connected === true ? '1' : '0'));
  }

  removeWallet() {
    return this.#vaultQueue(async () => {
      // The flag goes first: should the deletion fail, the page does not reconnect to a wallet
      // the user meant to remove, and a repeated removal completes it.
      await this.#storage.storageSet(CONNECTED_FLAG_KEY, '0');
      await this.#storage.storageDelete(WALLET_SECRET_KEY);
    });
  }
}
