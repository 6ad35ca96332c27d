// The market's HTTP API on the maker's image and API host (a build setting, KIVO_API_HOST), and
// the checks every answer passes before the profile sheet uses it. Each answer comes from outside:
// it may be slow, oversized, malformed or hostile.
export const API_ORIGIN = `https://${KIVO_API_HOST}`;
const IMAGE_HOSTS = new Set([KIVO_IMAGE_CDN_HOST, KIVO_API_HOST, KIVO_SOCIAL_IMAGE_HOST]);

export const PROFILE_CLOSED = 'Profile closed.';
const REQUEST_LIMIT_MS = 10_000;
const MAX_RESPONSE_CHARS = 2_000_000;
const MAX_IMAGE_URL_CHARS = 2_000;
export const PAGE_ITEMS = 100;
const MAX_PAGES = 3;
const MAX_CURSOR_CHARS = 500;

export const closedError = () => new Error(PROFILE_CLOSED);
export const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// An image URL the sheet may show: https on one of the three image hosts, no credentials.
export function allowedImageUrl(text) {
  if (typeof text !== 'string' || text.length > MAX_IMAGE_URL_CHARS) return null;
  let url;
  try {
    url = new URL(text, API_ORIGIN);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || !IMAGE_HOSTS.has(url.host)) return null;
  return url.href;
}

// Inventory amounts (ids, payouts, balances, drop ids): decimal text of 1 to 78 digits.
export function inventoryAmount(value) {
  if (typeof value !== 'string' || !/^[0-9]{1,78}$/.test(value)) throw new Error('Invalid inventory amount.');
  return BigInt(value);
}

// The answer's text, or null once it passes the size limit: reading stops there and the rest is
// cancelled, so an answer that never ends is not held in memory until the time limit.
async function readLimitedText(response) {
  if (response.body === null) return '';
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    text += decoder.decode(value, { stream: !done });
    if (text.length > MAX_RESPONSE_CHARS) {
      reader.cancel().catch(() => {});
      return null;
    }
    if (done) return text;
  }
}

export async function fetchAccountJson(path, signal) {
  if (signal.aborted) throw closedError();
  const timeout = AbortSignal.timeout(REQUEST_LIMIT_MS);
  let text;
  try {
    const response = await fetch(API_ORIGIN + path, {
      credentials: 'omit',
      cache: 'no-store',
      signal: AbortSignal.any([signal, timeout]),
    });
    if (!response.ok) throw new Error('Account data is temporarily unavailable.');
    text = await readLimitedText(response);
  } catch {
    if (signal.aborted) throw closedError();
    throw new Error('Account data is temporarily unavailable.');
  }
  if (text === null) throw new Error('Inventory page too large.');
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('Invalid account data.');
  }
  if (!isPlainObject(value)) throw new Error('Invalid account data.');
  return value;
}

// One inventory list of a runtime, at most three pages: { rows, complete }.
export async function fetchInventoryList(runtimePath, listName, owner, signal) {
  const rows = [];
  const seen = new Set();
  let cursor = null;
  for (let page = 0; page < MAX_PAGES; page += 1) {
    const query = new URLSearchParams({ owner, limit: String(PAGE_ITEMS) });
    if (cursor !== null) query.set('before', cursor);
    const answer = await fetchAccountJson(`${runtimePath}/${listName}?${query}`, signal);
    const { items, next } = answer;
    if (!Array.isArray(items) || items.length > PAGE_ITEMS || !items.every(isPlainObject)) {
      throw new Error('Invalid inventory page.');
    }
    rows.push(...items);
    if (next === null) return { rows, complete: true };
    if (typeof next !== 'string' || next.length === 0 || next.length > MAX_CURSOR_CHARS || seen.has(next)) {
      throw new Error('Inventory cursor did not advance.');
    }
    seen.add(next);
    cursor = next;
  }
  return { rows, complete: false };
}
