import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SignTypedDataVersion, signTypedData } from '@metamask/eth-sig-util';
import { keccak256, toBytes } from 'viem';
import { TypedDataValidator } from '../../../web/wallet/typed-data.js';
import { WalletVault } from '../../../web/wallet/vault.js';
import { MAIL_EXAMPLE, MAIL_SIGNATURE, VALID_SAMPLES } from './fixtures/typed-data-samples.mjs';

const CHAIN_ID = 4663;
const ADDRESS = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const WRONG_CASE_ADDRESS = '0xF39Fd6e51aad88F6F4ce6aB8827279cffFb92266';

const validate = (typedData, chainId = CHAIN_ID) => TypedDataValidator.validate(typedData, chainId);

// Typed data with one field of the given type holding the given value.
function oneField(type, value, extraTypes = {}) {
  return {
    primaryType: 'Value',
    domain: { name: 'kivo.stall' },
    types: { Value: [{ name: 'value', type }], ...extraTypes },
    message: { value },
  };
}

function order({ domain, types, message } = {}) {
  return {
    primaryType: 'Order',
    domain: domain ?? { name: 'kivo.stall', chainId: '0x1237' },
    types: types ?? {
      Order: [
        { name: 'amount', type: 'uint256' },
        { name: 'buyer', type: 'address' },
      ],
    },
    message: message ?? { amount: '1', buyer: ADDRESS },
  };
}

function nestedArray(depth, leaf) {
  let value = leaf;
  for (let level = 0; level < depth; level += 1) {
    value = [value];
  }
  return value;
}

function refusal(message) {
  return { name: 'Error', message };
}

describe('TypedDataValidator refuses', () => {
  const rows = [
    // Parsing and shape.
    ['a missing value', undefined, 'Invalid typed signature.'],
    ['a function', () => 1, 'Invalid typed signature.'],
    ['null', null, 'Invalid typed signature.'],
    ['an array', [order()], 'Invalid typed signature.'],
    ['JSON text of an array', JSON.stringify([order()]), 'Invalid typed signature.'],
    ['no domain', { ...order(), domain: undefined }, 'Invalid typed signature.'],
    ['a domain that is an array', { ...order(), domain: [] }, 'Invalid typed signature.'],
    ['types that are null', { ...order(), types: null }, 'Invalid typed signature.'],
    ['a message that is text', { ...order(), message: 'hi' }, 'Invalid typed signature.'],
    ['a primary type that is not text', { ...order(), primaryType: 1 }, 'Invalid typed signature.'],
    ['the domain as primary type', { ...order(), primaryType: 'EIP712Domain' }, 'Invalid typed signature.'],
    ['a primary type without a definition', { ...order(), primaryType: 'Mail' }, 'Invalid typed signature.'],
    ['a primary type defined as an object', order({ types: { Order: { amount: 'uint256' } } }), 'Invalid typed signature.'],
    ['a primary type found only on the prototype', { ...order(), primaryType: 'constructor' }, 'Invalid typed signature.'],
    // Type definitions.
    ['a type named uintPair', oneField('uint8', 1, { uintPair: [] }), 'Invalid typed signature fields.'],
    ['a type named addressBook', oneField('uint8', 1, { addressBook: [] }), 'Invalid typed signature fields.'],
    ['a type named integer', oneField('uint8', 1, { integer: [] }), 'Invalid typed signature fields.'],
    ['a type named stringList', oneField('uint8', 1, { stringList: [] }), 'Invalid typed signature fields.'],
    ['a type name that is no identifier', oneField('uint8', 1, { 'Order-2': [] }), 'Invalid typed signature fields.'],
    ['a type name with a digit first', oneField('uint8', 1, { '2Order': [] }), 'Invalid typed signature fields.'],
    ['a type that is not a list', oneField('uint8', 1, { Other: 'uint8' }), 'Invalid typed signature fields.'],
    ['a field with an extra key', order({ types: { Order: [{ name: 'a', type: 'uint8', x: 1 }] } }), 'Invalid typed signature fields.'],
    ['a field without a type', order({ types: { Order: [{ name: 'a' }] } }), 'Invalid typed signature fields.'],
    ['a field type that is not text', order({ types: { Order: [{ name: 'a', type: 8 }] } }), 'Invalid typed signature fields.'],
    ['a field name that is no identifier', oneField('uint8', 1, { Other: [{ name: 'a b', type: 'uint8' }] }), 'Invalid typed signature fields.'],
    ['a field that is text', order({ types: { Order: ['uint8 a'] } }), 'Invalid typed signature fields.'],
    ['a bad domain schema entry', { ...order(), types: { ...order().types, EIP712Domain: [{ name: 'name' }] } }, 'Invalid typed signature fields.'],
    [
      'a field name used twice',
      order({ types: { Order: [{ name: 'a', type: 'uint8' }, { name: 'a', type: 'uint16' }] } }),
      'Duplicate typed signature fields.',
    ],
    // Domain.
    ['a domain key outside the five', order({ domain: { name: 'x', chain: 4663 } }), 'Unsupported typed signature domain fields.'],
    ['a domain name that is not text', order({ domain: { name: 5 } }), 'Invalid signature domain text.'],
    ['a domain version that is null', order({ domain: { version: null } }), 'Invalid signature domain text.'],
    ['chain id 1', order({ domain: { chainId: 1 } }), 'Signature chain does not match the wallet.'],
    ['chain id text 0x1', order({ domain: { chainId: '0x1' } }), 'Signature chain does not match the wallet.'],
    ['a chain id of null', order({ domain: { chainId: null } }), 'Signature chain does not match the wallet.'],
    ['a chain id of true', order({ domain: { chainId: true } }), 'Signature chain does not match the wallet.'],
    ['a chain id that is not an integer text', order({ domain: { chainId: 'mainnet' } }), { name: 'SyntaxError' }],
    // Text that BigInt reads as 4663 but that is neither decimal nor "0x" hexadecimal.
    ['a chain id text with blanks', order({ domain: { chainId: ' 4663 ' } }), 'Signature chain does not match the wallet.'],
    ['a chain id in binary text', order({ domain: { chainId: '0b1001000110111' } }), 'Signature chain does not match the wallet.'],
    ['a chain id in octal text', order({ domain: { chainId: '0o11067' } }), 'Signature chain does not match the wallet.'],
    ['a chain id in 0X text', order({ domain: { chainId: '0X1237' } }), 'Signature chain does not match the wallet.'],
    ['a domain name with a lone surrogate', order({ domain: { name: 'kivo\uD800' } }), 'Invalid signature domain text.'],
    ['a chain id that is a fraction', order({ domain: { chainId: 4663.5 } }), { name: 'RangeError' }],
    ['a bad verifying contract', order({ domain: { verifyingContract: WRONG_CASE_ADDRESS } }), 'Invalid wallet address.'],
    ['a salt of two bytes', order({ domain: { salt: '0x1234' } }), 'Invalid signature domain salt.'],
    ['a salt of 33 bytes', order({ domain: { salt: `0x${'00'.repeat(33)}` } }), 'Invalid signature domain salt.'],
    ['a salt with an odd digit count', order({ domain: { salt: `0x${'0'.repeat(63)}` } }), 'Invalid hex data.'],
    // Domain schema.
    [
      'a domain schema typing chainId as uint64',
      {
        ...order(),
        types: { ...order().types, EIP712Domain: [{ name: 'name', type: 'string' }, { name: 'chainId', type: 'uint64' }] },
      },
      'Signature domain fields do not match the signed schema.',
    ],
    [
      'a domain schema missing a field',
      { ...order(), types: { ...order().types, EIP712Domain: [{ name: 'name', type: 'string' }] } },
      'Signature domain fields do not match the signed schema.',
    ],
    [
      'a domain schema with a field the domain lacks',
      {
        ...order(),
        types: {
          ...order().types,
          EIP712Domain: [
            { name: 'name', type: 'string' },
            { name: 'chainId', type: 'uint256' },
            { name: 'version', type: 'string' },
          ],
        },
      },
      'Signature domain fields do not match the signed schema.',
    ],
    // Field types.
    ['a field of type uint', oneField('uint', '1'), 'Unsupported typed signature type.'],
    ['a field of type int', oneField('int', '1'), 'Unsupported typed signature type.'],
    ['a field of type uint7', oneField('uint7', '1'), 'Unsupported typed signature type.'],
    ['a field of type uint264', oneField('uint264', '1'), 'Unsupported typed signature type.'],
    ['a field of type bytes0', oneField('bytes0', '0x'), 'Unsupported typed signature type.'],
    ['a field of type bytes33', oneField('bytes33', '0x'), 'Unsupported typed signature type.'],
    ['an array suffix of size 0', oneField('uint8[0]', []), 'Unsupported typed signature type.'],
    ['an array size with a leading zero', oneField('uint8[01]', [1]), 'Unsupported typed signature type.'],
    ['an unclosed array suffix', oneField('uint8[', []), 'Unsupported typed signature type.'],
    ['a type with blanks', oneField(' uint8', 1), 'Unsupported typed signature type.'],
    ['an undefined struct type', oneField('Person', {}), 'Unsupported typed signature type.'],
    ['the domain schema as a field type, not defined by the input', oneField('EIP712Domain', { name: 'x' }), 'Unsupported typed signature type.'],
    ['an array of the undefined domain schema', oneField('EIP712Domain[]', []), 'Unsupported typed signature type.'],
    ['an undefined type in an unreached struct', oneField('uint8', 1, { Other: [{ name: 'a', type: 'Nope' }] }), 'Unsupported typed signature type.'],
    // Message walk.
    ['a message struct with an extra key', order({ message: { amount: '1', buyer: ADDRESS, extra: 1 } }), 'Signature message fields do not match the signed schema.'],
    ['a message struct missing a field', order({ message: { amount: '1' } }), 'Signature message fields do not match the signed schema.'],
    ['a nested struct that is null', oneField('Inner', null, { Inner: [] }), 'Invalid typed signature message struct.'],
    ['a nested struct that is an array', oneField('Inner', [], { Inner: [] }), 'Invalid typed signature message struct.'],
    ['an array value that is an object', oneField('uint8[]', {}), 'Invalid typed signature message array.'],
    ['a fixed array of the wrong length', oneField('uint8[2]', [1]), 'Invalid typed signature message array.'],
    ['an inner fixed array of the wrong length', oneField('uint8[2][]', [[1, 2], [1]]), 'Invalid typed signature message array.'],
    ['a mixed-case address that is not checksummed', oneField('address', WRONG_CASE_ADDRESS), 'Invalid wallet address.'],
    ['an address without 0x', oneField('address', ADDRESS.slice(2)), 'Invalid wallet address.'],
    ['a bool given as text', oneField('bool', 'true'), 'Invalid typed signature primitive.'],
    ['a string given as a number', oneField('string', 5), 'Invalid typed signature primitive.'],
    ['a string with a lone high surrogate', oneField('string', 'a\uD83D'), 'Invalid typed signature primitive.'],
    ['a string with a lone low surrogate', oneField('string', '\uDE00b'), 'Invalid typed signature primitive.'],
    ['a string with reversed surrogates', oneField('string', '\uDE00\uD83D'), 'Invalid typed signature primitive.'],
    ['JSON text of a string with an escaped lone surrogate', JSON.stringify(oneField('string', '\uD800')), 'Invalid typed signature primitive.'],
    ['a bytes4 value of two bytes', oneField('bytes4', '0x1234'), 'Invalid typed signature bytes length.'],
    ['a bytes value with an odd digit count', oneField('bytes4', '0x123'), 'Invalid hex data.'],
    ['a bytes value that is a number', oneField('bytes', 1), 'Invalid hex data.'],
    ['a uint8 value of 256', oneField('uint8', 256), 'Typed signature integer is out of range.'],
    ['a uint8 value of -1', oneField('uint8', '-1'), 'Typed signature integer is out of range.'],
    ['an int8 value of -129', oneField('int8', -129), 'Typed signature integer is out of range.'],
    ['an int8 value of 128', oneField('int8', '0x80'), 'Typed signature integer is out of range.'],
    ['a uint256 value of 2^256', oneField('uint256', (2n ** 256n).toString()), 'Typed signature integer is out of range.'],
    ['an int256 value below -2^255', oneField('int256', `-${2n ** 255n + 1n}`), 'Typed signature integer is out of range.'],
    ['an integer with a fraction', oneField('uint256', '1.5'), 'Invalid typed signature integer.'],
    ['an integer with an exponent', oneField('uint256', '1e3'), 'Invalid typed signature integer.'],
    ['an integer text with a blank', oneField('uint256', ' 1'), 'Invalid typed signature integer.'],
    ['an integer of 0x alone', oneField('uint256', '0x'), 'Invalid typed signature integer.'],
    ['a negative hexadecimal integer', oneField('int256', '-0x1'), 'Invalid typed signature integer.'],
    ['a number that is a fraction', oneField('uint256', 1.5), 'Invalid typed signature integer.'],
    ['a number beyond the safe range', oneField('uint256', 2 ** 53), 'Invalid typed signature integer.'],
    ['an integer given as a bool', oneField('uint256', true), 'Invalid typed signature integer.'],
    ['a value 33 levels below the message', oneField(`uint8${'[]'.repeat(32)}`, nestedArray(32, 1)), 'Typed signature is nested too deeply.'],
  ];
  for (const [name, input, expected] of rows) {
    test(name, () => {
      assert.throws(() => validate(input), typeof expected === 'string' ? refusal(expected) : expected);
    });
  }

  test('text that is not JSON, with the parser\'s own error', () => {
    assert.throws(() => validate('{"primaryType":'), SyntaxError);
  });
});

describe('TypedDataValidator accepts', () => {
  for (const [name, type, value] of [
    ['a uint256 array of arrays of two', 'uint256[2][]', [['1', '2'], ['0x3', 4]]],
    ['the text 0xff for uint8', 'uint8', '0xff'],
    ['the text 0XFF for uint8', 'uint8', '0XFF'],
    ['the text -1 for int8', 'int8', '-1'],
    ['the number -128 for int8', 'int8', -128],
    ['the largest safe number', 'uint64', Number.MAX_SAFE_INTEGER],
    ['2^256 - 1 for uint256', 'uint256', (2n ** 256n - 1n).toString()],
    ['a bytes4 value of four bytes', 'bytes4', '0xA1b2C3d4'],
    ['empty bytes', 'bytes', '0x'],
    ['a lower-case address', 'address', ADDRESS.toLowerCase()],
    ['a string holding a surrogate pair', 'string', 'pack \uD83C\uDCCF'],
    ['a value 32 levels below the message', `uint8${'[]'.repeat(31)}`, nestedArray(31, 1)],
  ]) {
    test(name, () => {
      assert.deepEqual(validate(oneField(type, value)).message, { value });
    });
  }

  test('a domain with a name and chain id 0x1237, bound as the number 4663', () => {
    const normalised = validate(order());
    assert.deepEqual(normalised.domain, { name: 'kivo.stall', chainId: 4663 });
    assert.deepEqual(normalised.types.EIP712Domain, [
      { name: 'name', type: 'string' },
      { name: 'chainId', type: 'uint256' },
    ]);
  });

  test('a chain id in decimal text or as a number', () => {
    for (const chainId of ['4663', 4663, '0x001237']) {
      assert.equal(validate(order({ domain: { chainId } })).domain.chainId, 4663);
    }
  });

  test('a domain without chain id, which stays unbound', () => {
    const normalised = validate(order({ domain: { name: 'kivo.stall', version: '1' } }));
    assert.deepEqual(normalised.domain, { name: 'kivo.stall', version: '1' });
    assert.deepEqual(
      normalised.types.EIP712Domain.map((field) => field.name),
      ['name', 'version'],
    );
  });

  test('a domain schema in its own order, which is kept', () => {
    const schema = [
      { type: 'uint256', name: 'chainId' },
      { name: 'name', type: 'string' },
    ];
    const normalised = validate({ ...order(), types: { ...order().types, EIP712Domain: schema } });
    assert.deepEqual(normalised.types.EIP712Domain, [
      { name: 'chainId', type: 'uint256' },
      { name: 'name', type: 'string' },
    ]);
  });
});

describe('TypedDataValidator output', () => {
  const input = {
    primaryType: 'Order',
    domain: { chainId: '0x1237', name: 'kivo.stall' },
    types: {
      Unused: [{ name: 'x', type: 'uint8' }],
      Tag: [{ name: 'label', type: 'string' }],
      Item: [{ name: 'tag', type: 'Tag' }],
      Person: [{ type: 'address', name: 'wallet' }],
      Order: [
        { name: 'items', type: 'Item[]' },
        { name: 'buyer', type: 'Person' },
      ],
    },
    message: { buyer: { wallet: ADDRESS }, items: [] },
  };

  test('keeps reached types in reach order, the element struct of an empty array included', () => {
    const normalised = validate(input);
    assert.deepEqual(Object.keys(normalised), ['primaryType', 'message', 'domain', 'types']);
    assert.deepEqual(Object.keys(normalised.types), ['EIP712Domain', 'Order', 'Person', 'Item', 'Tag']);
    assert.deepEqual(normalised.types.Person, [{ name: 'wallet', type: 'address' }]);
    assert.deepEqual(normalised.domain, { chainId: 4663, name: 'kivo.stall' });
    assert.equal(JSON.stringify(normalised.types.EIP712Domain), '[{"name":"name","type":"string"},{"name":"chainId","type":"uint256"}]');
  });

  test('is the same for JSON text and for an object, and shares nothing with the input', () => {
    const normalised = validate(input);
    assert.deepEqual(validate(JSON.stringify(input)), normalised);
    assert.notEqual(normalised.message, input.message);
    normalised.message.buyer.wallet = 'changed';
    assert.equal(input.message.buyer.wallet, ADDRESS);
  });

  test('binds the chain id it is given', () => {
    assert.equal(validate(MAIL_EXAMPLE, 1).domain.chainId, 1);
    assert.throws(() => validate(MAIL_EXAMPLE), refusal('Signature chain does not match the wallet.'));
  });
});

describe('EIP-712 signatures', () => {
  const cowKey = keccak256(toBytes('cow'));
  const vault = new WalletVault({ storage: {} });

  test('the EIP\'s Mail example signed with keccak256("cow") gives the published signature', async () => {
    const account = vault.accountFromSecret(vault.parseSecret(cowKey));
    assert.equal(account.address, '0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826');
    assert.equal(await account.signTypedData(MAIL_EXAMPLE), MAIL_SIGNATURE);
    assert.equal(await account.signTypedData(validate(MAIL_EXAMPLE, 1)), MAIL_SIGNATURE);
  });

  describe('viem and an independent implementation agree on normalised typed data', () => {
    const account = vault.accountFromSecret(vault.parseSecret(cowKey));
    const privateKey = Buffer.from(cowKey.slice(2), 'hex');
    for (const [name, typedData] of Object.entries(VALID_SAMPLES)) {
      test(name, async () => {
        const normalised = validate(typedData);
        const expected = signTypedData({ privateKey, data: normalised, version: SignTypedDataVersion.V4 });
        assert.equal(await account.signTypedData(normalised), expected);
      });
    }
  });
});
