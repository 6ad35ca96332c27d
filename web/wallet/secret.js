import { HDKey } from '@scure/bip32';
import { mnemonicToSeedSync, validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { bytesToHex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';

// First address of the first account on the external chain, coin type 60 (BIP-44), as every
// common Ethereum wallet derives it, so a phrase shows the same address here as elsewhere.
const ACCOUNT_PATH = "m/44'/60'/0'/0/0";
const PRIVATE_KEY_PATTERN = /^(?:0x)?([0-9a-f]{64})$/;
const ENGLISH_WORDS = new Set(wordlist);

// The phrase library compares words after Unicode compatibility folding, so it would accept e.g.
// full-width letters; only plain list words are taken, so that the stored phrase is the canonical
// text the user can write down and type into any other wallet.
function isEnglishPhrase(text) {
  return text.split(' ').every((word) => ENGLISH_WORDS.has(word)) && validateMnemonic(text, wordlist);
}

// Turns typed or stored text into the one normalised secret form that is ever stored.
export function parseSecret(text) {
  if (typeof text !== 'string') {
    throw new Error('Enter a valid recovery phrase or private key.');
  }
  const normalised = text.trim().replace(/\s+/g, ' ').toLowerCase();
  const key = PRIVATE_KEY_PATTERN.exec(normalised);
  if (key) {
    const secret = { kind: 'privateKey', value: `0x${key[1]}` };
    // Making the account once proves the key: the curve library refuses zero and values not
    // below the group order with its own message.
    accountFromSecret(secret);
    return secret;
  }
  if (!isEnglishPhrase(normalised)) {
    throw new Error('Enter a valid recovery phrase or private key.');
  }
  return { kind: 'mnemonic', value: normalised };
}

function privateKeyOfPhrase(phrase) {
  const seed = mnemonicToSeedSync(phrase);
  const root = HDKey.fromMasterSeed(seed);
  const node = root.derive(ACCOUNT_PATH);
  const keyBytes = node.privateKey;
  try {
    return bytesToHex(keyBytes);
  } finally {
    // The derivation leaves copies of key material behind; only the key itself is kept.
    seed.fill(0);
    keyBytes.fill(0);
    root.wipePrivateData();
    node.wipePrivateData();
  }
}

export function accountFromSecret(secret) {
  if (secret.kind === 'mnemonic') {
    return privateKeyToAccount(privateKeyOfPhrase(secret.value));
  }
  if (secret.kind === 'privateKey') {
    return privateKeyToAccount(secret.value);
  }
  throw new Error('Invalid wallet secret kind.');
}
