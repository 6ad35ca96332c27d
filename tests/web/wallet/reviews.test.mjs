import assert from 'node:assert/strict';
import { test } from 'node:test';
import { stringToHex } from 'viem';
import { messageReview, transactionReview, typedDataReview } from '../../../web/wallet/reviews.js';
import { TypedDataValidator } from '../../../web/wallet/typed-data.js';
import { MAIL_EXAMPLE } from './fixtures/typed-data-samples.mjs';

const ADDRESS = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const CHAIN = { id: 4663, name: 'Robinhood Chain' };

test('a personal message shows as text only when nothing in it can hide or disguise text', () => {
  for (const [name, hex, asText] of [
    ['plain text with line feeds', stringToHex('Sign in to kivo.stall\nNonce: 42\n'), true],
    ['text outside ASCII', stringToHex('Karten für 5 €, カード'), true],
    ['the empty message', '0x', true],
    ['a carriage return', stringToHex('line one\r\nline two'), false],
    ['a tab', stringToHex('a\tb'), false],
    ['a zero-width joiner', stringToHex('pay\u200dme'), false],
    ['a right-to-left override', stringToHex('abc\u202edcba'), false],
    ['a line separator', stringToHex('a\u2028b'), false],
    ['a byte-order mark', stringToHex('\ufeffhello'), false],
    ['a variation selector', stringToHex('a\ufe0f'), false],
    ['a NUL byte', stringToHex('a\u0000b'), false],
    ['bytes that are not UTF-8', '0xc328ff', false],
    ['an overlong encoding', '0xc0af', false],
    ['the replacement character itself', stringToHex('\ufffd'), true],
  ]) {
    const review = messageReview(hex, ADDRESS);
    assert.equal(review.title, 'SIGN MESSAGE');
    assert.deepEqual(review.rows, [{ label: 'ACCOUNT', value: ADDRESS }]);
    const text = Buffer.from(hex.slice(2), 'hex').toString('utf8');
    assert.equal(review.detail, asText ? `${text}\n\nRaw message bytes\n${hex}` : hex, name);
  }
});

test('typed data is reviewed as indented JSON with invisible characters spelled out', () => {
  const typedData = TypedDataValidator.validate(
    { ...MAIL_EXAMPLE, domain: { ...MAIL_EXAMPLE.domain, chainId: 4663 }, message: { ...MAIL_EXAMPLE.message, contents: 'Hi\u200d Bob\u2028 \u{E0041}' } },
    4663,
  );
  const review = typedDataReview(typedData, ADDRESS, CHAIN);
  assert.equal(review.title, 'SIGN REQUEST');
  assert.deepEqual(review.rows, [
    { label: 'NETWORK', value: 'Robinhood Chain' },
    { label: 'ACCOUNT', value: ADDRESS },
    { label: 'TYPE', value: 'Mail' },
  ]);
  assert.ok(review.detail.includes('"contents": "Hi\\u200d Bob\\u2028 \\udb40\\udc41"'));
  assert.ok(review.detail.startsWith('{\n  "'));
  assert.doesNotMatch(review.detail, /[\u200d\u2028]/u);

  const { chainId, ...unbound } = MAIL_EXAMPLE.domain;
  const types = { ...MAIL_EXAMPLE.types, EIP712Domain: MAIL_EXAMPLE.types.EIP712Domain.filter((f) => f.name !== 'chainId') };
  const free = TypedDataValidator.validate({ ...MAIL_EXAMPLE, types, domain: unbound }, 4663);
  assert.equal(typedDataReview(free, ADDRESS, CHAIN).rows[0].value, 'Not bound to a network');
});

test('a transaction review shows the fee in ether and contract data only when there is some', () => {
  const fields = { to: ADDRESS, value: 1_250_000_000_000_000_000n, data: '0x', gas: 21_000n, maxFeePerGas: 2_000_000_000n, nonce: 3 };
  assert.deepEqual(transactionReview(CHAIN, ADDRESS, fields, null), {
    title: 'CONFIRM TRANSACTION',
    rows: [
      { label: 'NETWORK', value: 'Robinhood Chain' },
      { label: 'FROM', value: ADDRESS },
      { label: 'TO', value: ADDRESS },
      { label: 'AMOUNT', value: '1.25 ETH' },
      { label: 'MAX NETWORK FEE', value: '0.000042 ETH' },
    ],
  });
  assert.equal(transactionReview(CHAIN, ADDRESS, { ...fields, value: 0n, data: '0x1234' }, null).detail, 'Contract data\n0x1234');
  const replacement = transactionReview(CHAIN, ADDRESS, fields, { hash: `0x${'11'.repeat(32)}` });
  assert.equal(replacement.title, 'REPLACE UNCONFIRMED TRANSACTION');
  assert.deepEqual(replacement.rows.slice(5), [
    { label: 'PREVIOUS ATTEMPT HASH', value: `0x${'11'.repeat(32)}` },
    { label: 'SAME NONCE', value: '3' },
  ]);
  assert.ok(replacement.detail.endsWith('transaction.\n\nContract data\n0x'));
});
