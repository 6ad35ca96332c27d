// Differential test of the native URL parser (kivo_url) against the URL Standard's reference
// implementation, npm whatwg-url: every case of tests/url/corpus.json must give the same nine
// fields, or fail in both. Node's own URL is a second opinion; where it differs from the reference
// the reference holds, and the difference is only reported.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { URL as ReferenceURL } from 'whatwg-url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(root, process.env.KIVO_BUILD ?? 'build/dev');
const corpusPath = path.join(root, 'tests/url/corpus.json');
const fields = ['href', 'protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

function fieldsBy(Parser, input, base) {
  let url;
  try {
    url = base === null ? new Parser(input) : new Parser(input, base);
  } catch {
    return { failure: true };
  }
  return Object.fromEntries(fields.map((field) => [field, url[field]]));
}

function nativeFields(line) {
  if (line.failure) return { failure: true };
  return Object.fromEntries(fields.map((field) => [field, line[field]]));
}

const corpus = JSON.parse(readFileSync(corpusPath, 'utf8'));
const nativeLines = execFileSync(path.join(build, 'tests/url/url_fields_dump'), [corpusPath], {
  encoding: 'utf8',
  maxBuffer: 64 * 1024 * 1024,
})
  .trimEnd()
  .split('\n')
  .map((line) => JSON.parse(line));

let next = 0;
for (const [group, cases] of Object.entries(corpus)) {
  const lines = nativeLines.slice(next, next + cases.length);
  next += cases.length;
  test(`native URL parser agrees with the reference parser: ${group}`, (t) => {
    assert.equal(lines.length, cases.length, 'the native program printed fewer lines than cases');
    const mismatches = [];
    cases.forEach(([input, base = null], index) => {
      const line = lines[index];
      assert.deepEqual([line.input, line.base], [input, base], 'native output out of step');
      const reference = fieldsBy(ReferenceURL, input, base);
      const actual = nativeFields(line);
      if (JSON.stringify(actual) !== JSON.stringify(reference)) {
        mismatches.push({ input, base, reference, native: actual });
      }
      const node = fieldsBy(URL, input, base);
      if (JSON.stringify(node) !== JSON.stringify(reference)) {
        t.diagnostic(`Node's URL differs from the reference for ${JSON.stringify([input, base])}`);
      }
    });
    assert.deepEqual(mismatches, []);
  });
}

test('the native program printed one line per corpus case', () => {
  assert.equal(nativeLines.length, next);
});
