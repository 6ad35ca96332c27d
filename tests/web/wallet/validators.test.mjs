import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  isPlainObject,
  parseTransactionRequest,
  requireAccountMatch,
  requireAddress,
  requireHexData,
  requireQuantity,
} from '../../../web/wallet/validators.js';

const CHECKSUMMED = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const LOWER = CHECKSUMMED.toLowerCase();
const OTHER = '0x70997970c51812dc3a010c7d01b50e0d17dc79c8';
const account = { address: CHECKSUMMED };

function refusal(message) {
  return { name: 'Error', message };
}

describe('isPlainObject', () => {
  for (const [value, expected] of [
    [{}, true],
    [{ a: 1 }, true],
    [null, false],
    [[], false],
    ['{}', false],
    [1, false],
    [undefined, false],
  ]) {
    test(`${JSON.stringify(value) ?? 'undefined'} is ${expected ? '' : 'not '}a plain object`, () => {
      assert.equal(isPlainObject(value), expected);
    });
  }
});

describe('requireAddress', () => {
  for (const value of [CHECKSUMMED, LOWER, '0x0000000000000000000000000000000000000000']) {
    test(`accepts ${value} unchanged`, () => assert.equal(requireAddress(value), value));
  }
  const wrongCase = CHECKSUMMED.replace('f39F', 'F39F');
  for (const value of [
    wrongCase,
    CHECKSUMMED.toUpperCase().replace('0X', '0x'),
    LOWER.replace('0x', '0X'),
    LOWER.slice(0, -1),
    `${LOWER}0`,
    LOWER.slice(2),
    ` ${LOWER}`,
    LOWER.replace('f', 'g'),
    null,
    42,
  ]) {
    test(`refuses ${JSON.stringify(value)}`, () => {
      assert.throws(() => requireAddress(value), refusal('Invalid wallet address.'));
    });
  }
});

describe('requireHexData', () => {
  for (const value of ['0x', '0x00', '0xABcd', '0xdeadbeef']) {
    test(`accepts ${value} unchanged`, () => assert.equal(requireHexData(value), value));
  }
  for (const value of ['0x0', '0xabc', '0X00', '00', '0xgg', '', null, 0]) {
    test(`refuses ${JSON.stringify(value)}`, () => {
      assert.throws(() => requireHexData(value), refusal('Invalid hex data.'));
    });
  }
});

describe('requireQuantity', () => {
  for (const [value, expected] of [
    ['0x00', 0n],
    ['0x0', 0n],
    ['0x1237', 4663n],
    ['0X1237', 4663n],
    ['0xFf', 255n],
    [`0x${'0'.repeat(100)}1`, 1n],
    [`0x${'f'.repeat(64)}`, 2n ** 256n - 1n],
  ]) {
    test(`${value.length > 20 ? `${value.slice(0, 12)}…` : value} gives ${expected}`, () => {
      assert.equal(requireQuantity(value), expected);
    });
  }
  for (const value of ['0x', '1237', '0x-1', ' 0x1', '0x1 ', '0xg', 4663, 4663n, null]) {
    test(`refuses ${typeof value === 'bigint' ? `${value}n` : JSON.stringify(value)}`, () => {
      assert.throws(() => requireQuantity(value), refusal('Invalid transaction quantity.'));
    });
  }
  for (const value of [`0x1${'0'.repeat(64)}`, `0x${'f'.repeat(65)}`]) {
    test(`refuses ${value.slice(0, 8)}… (2^256 and above) as too large`, () => {
      assert.throws(() => requireQuantity(value), refusal('Transaction quantity is too large.'));
    });
  }
});

describe('requireAccountMatch', () => {
  test('matches the account in either accepted letter case', () => {
    assert.equal(requireAccountMatch(LOWER, account), LOWER);
    assert.equal(requireAccountMatch(CHECKSUMMED, { address: LOWER }), CHECKSUMMED);
  });
  test('refuses another account', () => {
    assert.throws(() => requireAccountMatch(OTHER, account), refusal('Wallet account does not match this request.'));
  });
  test('refuses a malformed address with the address message', () => {
    assert.throws(
      () => requireAccountMatch(CHECKSUMMED.replace('f39F', 'F39F'), account),
      refusal('Invalid wallet address.'),
    );
    assert.throws(() => requireAccountMatch(undefined, account), refusal('Invalid wallet address.'));
  });
});

describe('parseTransactionRequest', () => {
  const base = { from: LOWER, to: OTHER };

  test('fills in the defaults and leaves gas out when not given', () => {
    assert.deepEqual(parseTransactionRequest(base, account, 4663), { to: OTHER, value: 0n, data: '0x' });
  });

  test('reads every field it accepts', () => {
    const tx = { ...base, value: '0xde0b6b3a7640000', data: '0xABCD', gas: '0x5208', chainId: '0x01237' };
    assert.deepEqual(parseTransactionRequest(tx, account, 4663), {
      to: OTHER,
      value: 10n ** 18n,
      data: '0xABCD',
      gas: 21000n,
    });
  });

  for (const [name, tx, message] of [
    ['an array', [], 'Invalid transaction.'],
    ['null', null, 'Invalid transaction.'],
    ['text', JSON.stringify(base), 'Invalid transaction.'],
    ['a nonce', { ...base, nonce: '0x1' }, 'Unsupported transaction fields.'],
    ['a gas price', { ...base, gasPrice: '0x1' }, 'Unsupported transaction fields.'],
    ['a fee cap', { ...base, maxFeePerGas: '0x1' }, 'Unsupported transaction fields.'],
    ['a type', { ...base, type: '0x2' }, 'Unsupported transaction fields.'],
    ['no from', { to: OTHER }, 'Invalid wallet address.'],
    ['another account', { ...base, from: OTHER }, 'Wallet account does not match this request.'],
    ['another chain', { ...base, chainId: '0x1' }, 'Transaction chain does not match the wallet.'],
    ['a numeric chain id', { ...base, chainId: 4663 }, 'Invalid transaction quantity.'],
    ['no to', { from: LOWER }, 'Invalid wallet address.'],
    ['a null to', { ...base, to: null }, 'Invalid wallet address.'],
    ['a numeric value', { ...base, value: 1 }, 'Invalid transaction quantity.'],
    ['odd data', { ...base, data: '0x1' }, 'Invalid hex data.'],
    ['empty gas', { ...base, gas: '0x' }, 'Invalid transaction quantity.'],
    ['a huge value', { ...base, value: `0x1${'0'.repeat(64)}` }, 'Transaction quantity is too large.'],
    // The tests run in a fixed order: the first failing one names the fault.
    ['a nonce and a bad from', { nonce: '0x0', from: 'x' }, 'Unsupported transaction fields.'],
    ['another account and chain', { ...base, from: OTHER, chainId: '0x1' }, 'Wallet account does not match this request.'],
    ['another chain and no to', { from: LOWER, chainId: '0x1' }, 'Transaction chain does not match the wallet.'],
  ]) {
    test(`refuses ${name}`, () => {
      assert.throws(() => parseTransactionRequest(tx, account, 4663), refusal(message));
    });
  }
});
