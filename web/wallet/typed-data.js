import { validateTypedData } from 'viem';
import { isPlainObject, requireAddress, requireHexData } from './validators.js';

// The gate in front of every EIP-712 signature. It is deliberately narrower than EIP-712: what the
// user reviews and what the account signs must be the same unambiguous object, so unlisted keys,
// loose domains, partial structs and unbounded nesting are refused instead of being hashed one way
// here and another way elsewhere.

const DOMAIN_FIELDS = [
  { name: 'name', type: 'string' },
  { name: 'version', type: 'string' },
  { name: 'chainId', type: 'uint256' },
  { name: 'verifyingContract', type: 'address' },
  { name: 'salt', type: 'bytes32' },
];
const DOMAIN_FIELD_NAMES = new Set(DOMAIN_FIELDS.map((field) => field.name));
const MAX_DEPTH = 32;
const SALT_LENGTH = 66;

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
// A struct named like a primitive (uint8x, bytesInfo) is read as that primitive by some encoders.
const PRIMITIVE_PREFIX = /^(?:address|bool|string|bytes|int|uint)/;
const FIELD_TYPE = /^([A-Za-z_][A-Za-z0-9_]*)((?:\[(?:[1-9][0-9]*)?\])*)$/;
const LAST_ARRAY_SUFFIX = /^(.*)\[([0-9]*)\]$/;
const SIZED_BYTES = /^bytes([0-9]+)$/;
const SIZED_INTEGER = /^(u?)int([0-9]+)$/;
const DECIMAL_INTEGER = /^-?[0-9]+$/;
const HEX_INTEGER = /^0[xX][0-9a-fA-F]+$/;
const CHAIN_ID_TEXT = /^(?:-?[0-9]+|0x[0-9a-fA-F]+)$/;
// A lone surrogate has no UTF-8 form: it is encoded as U+FFFD, so two different texts would hash
// alike. (With the u flag a well-formed pair is one code point and does not match.)
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

const PRIMITIVE_TYPES = new Set(['address', 'bool', 'string', 'bytes']);
for (let bytes = 1; bytes <= 32; bytes += 1) {
  PRIMITIVE_TYPES.add(`bytes${bytes}`);
  PRIMITIVE_TYPES.add(`int${bytes * 8}`);
  PRIMITIVE_TYPES.add(`uint${bytes * 8}`);
}

function fail(message) {
  throw new Error(message);
}

// Text is parsed; anything else takes a round trip through JSON so that the check works on a
// plain-data copy that nothing else holds.
function parseInput(typedData) {
  if (typeof typedData === 'string') {
    return JSON.parse(typedData);
  }
  const text = JSON.stringify(typedData);
  if (text === undefined) {
    fail('Invalid typed signature.');
  }
  return JSON.parse(text);
}

function checkShape(data) {
  const { domain, types, message, primaryType } = isPlainObject(data) ? data : {};
  if (
    !isPlainObject(domain) ||
    !isPlainObject(types) ||
    !isPlainObject(message) ||
    typeof primaryType !== 'string' ||
    primaryType === 'EIP712Domain' ||
    !Object.hasOwn(types, primaryType) ||
    !Array.isArray(types[primaryType])
  ) {
    fail('Invalid typed signature.');
  }
}

function isWellFormedField(field) {
  return (
    isPlainObject(field) &&
    Object.keys(field).every((key) => key === 'name' || key === 'type') &&
    typeof field.name === 'string' &&
    IDENTIFIER.test(field.name) &&
    typeof field.type === 'string'
  );
}

function checkTypeDefinitions(types) {
  for (const [typeName, fields] of Object.entries(types)) {
    if (!IDENTIFIER.test(typeName) || PRIMITIVE_PREFIX.test(typeName) || !Array.isArray(fields)) {
      fail('Invalid typed signature fields.');
    }
    if (!fields.every(isWellFormedField)) {
      fail('Invalid typed signature fields.');
    }
    if (new Set(fields.map((field) => field.name)).size !== fields.length) {
      fail('Duplicate typed signature fields.');
    }
  }
}

function isWellFormedText(value) {
  return typeof value === 'string' && !LONE_SURROGATE.test(value);
}

// The domain's chain id as an integer; none for a value of another kind or for text in another form
// than decimal or "0x" hexadecimal, which BigInt would also read (" 4663 ", "0b...", "0o...").
// BigInt throws its own error for a number or text that is no integer at all.
function chainIdOf(given) {
  if (typeof given === 'number') {
    return BigInt(given);
  }
  if (typeof given !== 'string') {
    return undefined;
  }
  const integer = BigInt(given);
  return CHAIN_ID_TEXT.test(given) ? integer : undefined;
}

// Gives the domain copy that is signed: a chain id is bound to the wallet's own chain, so a
// signature made here can never be replayed on another network.
function bindDomain(domain, chainId) {
  if (!Object.keys(domain).every((key) => DOMAIN_FIELD_NAMES.has(key))) {
    fail('Unsupported typed signature domain fields.');
  }
  for (const key of ['name', 'version']) {
    if (Object.hasOwn(domain, key) && !isWellFormedText(domain[key])) {
      fail('Invalid signature domain text.');
    }
  }
  const bound = { ...domain };
  if (Object.hasOwn(domain, 'chainId')) {
    if (chainIdOf(domain.chainId) !== BigInt(chainId)) {
      fail('Signature chain does not match the wallet.');
    }
    bound.chainId = chainId;
  }
  if (Object.hasOwn(domain, 'verifyingContract')) {
    requireAddress(domain.verifyingContract);
  }
  if (Object.hasOwn(domain, 'salt') && requireHexData(domain.salt).length !== SALT_LENGTH) {
    fail('Invalid signature domain salt.');
  }
  return bound;
}

// The domain is hashed with its schema, so a schema that types a field differently from the
// domain value would make the user approve one thing and sign another.
function domainSchema(types, domain) {
  const expected = DOMAIN_FIELDS.filter((field) => Object.hasOwn(domain, field.name));
  if (!Object.hasOwn(types, 'EIP712Domain')) {
    return expected;
  }
  const given = types.EIP712Domain;
  const matches =
    given.length === expected.length &&
    expected.every((field) => given.some((other) => other.name === field.name && other.type === field.type));
  if (!matches) {
    fail('Signature domain fields do not match the signed schema.');
  }
  return given;
}

function baseTypeOf(fieldType) {
  return FIELD_TYPE.exec(fieldType)?.[1];
}

// A field's base type is a primitive or one the input defines: the domain schema that the validator
// adds for an input without one is no type a field may name.
function checkFieldTypes(definitions, inputTypes) {
  for (const fields of Object.values(definitions)) {
    for (const field of fields) {
      const base = baseTypeOf(field.type);
      if (base === undefined || !(PRIMITIVE_TYPES.has(base) || Object.hasOwn(inputTypes, base))) {
        fail('Unsupported typed signature type.');
      }
    }
  }
}

function checkInteger(value, type) {
  const isIntegerText = typeof value === 'string' && (DECIMAL_INTEGER.test(value) || HEX_INTEGER.test(value));
  if (!isIntegerText && !Number.isSafeInteger(value)) {
    fail('Invalid typed signature integer.');
  }
  const [, unsigned, bitsText] = SIZED_INTEGER.exec(type);
  const bits = BigInt(bitsText);
  const integer = BigInt(value);
  const [lowest, highest] = unsigned ? [0n, 2n ** bits - 1n] : [-(2n ** (bits - 1n)), 2n ** (bits - 1n) - 1n];
  if (integer < lowest || integer > highest) {
    fail('Typed signature integer is out of range.');
  }
}

function checkPrimitive(value, type) {
  if (type === 'address') {
    requireAddress(value);
  } else if (type === 'bool' || type === 'string') {
    if (type === 'bool' ? typeof value !== 'boolean' : !isWellFormedText(value)) {
      fail('Invalid typed signature primitive.');
    }
  } else if (type.startsWith('bytes')) {
    requireHexData(value);
    const sized = SIZED_BYTES.exec(type);
    if (sized && value.length !== 2 * Number(sized[1]) + 2) {
      fail('Invalid typed signature bytes length.');
    }
  } else {
    checkInteger(value, type);
  }
}

// Walks the message along its types and gives the struct types it met, in the order met. The
// walk follows the message's values, so a self-referencing type cannot make it loop.
function walkMessage(message, primaryType, definitions) {
  const reached = new Set();
  const walk = (value, type, depth) => {
    if (depth > MAX_DEPTH) {
      fail('Typed signature is nested too deeply.');
    }
    if (Object.hasOwn(definitions, type)) {
      reached.add(type);
      const fields = definitions[type];
      if (!isPlainObject(value)) {
        fail('Invalid typed signature message struct.');
      }
      const keys = Object.keys(value);
      const fieldNames = new Set(fields.map((field) => field.name));
      if (keys.length !== fieldNames.size || !keys.every((key) => fieldNames.has(key))) {
        fail('Signature message fields do not match the signed schema.');
      }
      for (const field of fields) {
        walk(value[field.name], field.type, depth + 1);
      }
      return;
    }
    const array = LAST_ARRAY_SUFFIX.exec(type);
    if (array) {
      const [, elementType, size] = array;
      if (!Array.isArray(value) || (size !== '' && value.length !== Number(size))) {
        fail('Invalid typed signature message array.');
      }
      for (const element of value) {
        walk(element, elementType, depth + 1);
      }
      return;
    }
    checkPrimitive(value, type);
  };
  walk(message, primaryType, 0);
  return reached;
}

// The domain schema first, then the types the message met, then every type those name, so the
// element struct of an empty array stays while types the message never reaches are dropped.
function reachableTypes(walked, definitions) {
  const reached = new Set(['EIP712Domain', ...walked]);
  for (const typeName of reached) {
    for (const field of definitions[typeName]) {
      const base = baseTypeOf(field.type);
      if (Object.hasOwn(definitions, base)) {
        reached.add(base);
      }
    }
  }
  return reached;
}

export const TypedDataValidator = Object.freeze({
  // Gives the normalised typed data that is both shown for review and signed.
  validate(typedData, chainId) {
    const data = parseInput(typedData);
    checkShape(data);
    checkTypeDefinitions(data.types);
    const domain = bindDomain(data.domain, chainId);
    const definitions = { ...data.types, EIP712Domain: domainSchema(data.types, data.domain) };
    checkFieldTypes(definitions, data.types);
    const walked = walkMessage(data.message, data.primaryType, definitions);
    const types = Object.fromEntries(
      [...reachableTypes(walked, definitions)].map((typeName) => [
        typeName,
        definitions[typeName].map(({ name, type }) => ({ name, type })),
      ]),
    );
    const normalised = { primaryType: data.primaryType, message: data.message, domain, types };
    validateTypedData(normalised);
    return normalised;
  },
});
