import assert from 'node:assert/strict';
import { test } from 'node:test';
import './fixtures/rpc-host.mjs';
import { splitDetailPages } from '../../../web/wallet/dialogs/approval.js';

const pageBytes = (text) => splitDetailPages(text).map((page) => Buffer.byteLength(page, 'utf8'));

test('review details split into pages of at most 8,192 UTF-8 bytes, never inside a character', () => {
  for (const [name, text, expected] of [
    ['20,000 ASCII characters', 'a'.repeat(20_000), [8192, 8192, 3616]],
    ['exactly one page', 'a'.repeat(8192), [8192]],
    ['one byte more', 'a'.repeat(8193), [8192, 1]],
    ['a 2-byte character that fits', `${'a'.repeat(8190)}é`, [8192]],
    ['a 2-byte character over the edge', `${'a'.repeat(8191)}é`, [8191, 2]],
    ['a 3-byte character that fits', `${'a'.repeat(8189)}€`, [8192]],
    ['a 3-byte character over the edge', `${'a'.repeat(8190)}€`, [8190, 3]],
    ['a 4-byte character that fits', `${'a'.repeat(8188)}😀`, [8192]],
    ['a 4-byte character over the edge', `${'a'.repeat(8189)}😀`, [8189, 4]],
    ['only 3-byte characters', '€'.repeat(6000), [8190, 8190, 1620]],
    ['only 4-byte characters', '😀'.repeat(4097), [8192, 8192, 4]],
    ['nothing', '', []],
  ]) {
    assert.deepEqual(pageBytes(text), expected, name);
    assert.equal(splitDetailPages(text).join(''), text, name);
  }
});

test('no page starts or ends inside a character', () => {
  const text = 'é€😀a'.repeat(3000);
  for (const page of splitDetailPages(text)) {
    assert.equal(Buffer.from(page, 'utf8').toString('utf8'), page);
    assert.doesNotMatch(page, /^[\udc00-\udfff]|[\ud800-\udbff]$/);
  }
});
