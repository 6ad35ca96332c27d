import { parseAbi } from 'viem';
import {
  API_ORIGIN,
  allowedImageUrl,
  closedError,
  fetchAccountJson,
  fetchInventoryList,
  inventoryAmount,
  isPlainObject,
} from './account-api.js';

// What the profile sheet knows of an account: the balance from the chain, the identity and the
// ether price from the market API, and an estimate of the cards and sealed packs it holds on the
// market runtimes that the verified contract approvals list. Four parts run at once; each one that
// fails leaves a notice and the others stand.
const CHAIN_ID = 4663;
const MAX_VERSIONS = 256;
const MAX_PROFILE_NAME = 80;
const MAX_CARD_NAME = 160;
const DROP_BATCH = 100;
const PACK_TOKENS = 100_000n * 10n ** 18n;
const SOCIAL_NAME = /^[A-Za-z0-9_]{1,32}$/;
const TOKEN_ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const quoteSellAbi = parseAbi(['function quoteSell(address token,uint256 tokensIn) returns (uint256)']);

const LARGE_INVENTORY =
  'Large inventory: showing the first 300 rows per category. Open inventory for more; portfolio total is withheld.';

async function readIdentity(address, signal, snapshot) {
  const { profile } = await fetchAccountJson(`/kivo/account-identity/profiles/${address}`, signal);
  if (!isPlainObject(profile) || typeof profile.address !== 'string' ||
      profile.address.toLowerCase() !== address.toLowerCase()) {
    throw new Error('Profile account mismatch.');
  }
  if (typeof profile.username === 'string' && profile.username.length <= MAX_PROFILE_NAME) {
    snapshot.username = profile.username;
  }
  const avatar = allowedImageUrl(profile.avatarUrl);
  if (avatar !== null) {
    snapshot.avatarUrl = avatar;
  } else if (profile.xVerified === true && typeof profile.xUsername === 'string' && SOCIAL_NAME.test(profile.xUsername)) {
    snapshot.avatarUrl = `${API_ORIGIN}/kivo/account-identity/x-avatars/${profile.xUsername}`;
  }
}

async function readPrice(signal, snapshot) {
  const { usd } = await fetchAccountJson('/utils/eth-to-usd?eth=1', signal);
  const price = typeof usd === 'string' && /^[0-9]+(\.[0-9]+)?$/.test(usd) ? Number(usd) : usd;
  if (typeof price !== 'number' || !Number.isFinite(price) || price <= 0) throw new Error('Price unavailable.');
  snapshot.ethUsd = price;
}

function cardName(row, id) {
  if (Array.isArray(row.metadata)) throw new Error('Invalid account data.');
  const name = isPlainObject(row.metadata) ? row.metadata.name : undefined;
  return typeof name === 'string' && name.length <= MAX_CARD_NAME ? name : `Card #${id}`;
}

async function readRuntime(runtime, address, client, signal, snapshot) {
  const path = `/api/kivostall2/runtime/${encodeURIComponent(runtime.id)}`;
  const [claims, nfts, sealed] = await Promise.all(
    ['claims', 'nfts', 'sealed'].map((list) => fetchInventoryList(path, list, address, signal)),
  );
  // Cursor pages overlap when items arrive between two of them, so a list can hold a row twice:
  // the first row of a holding id takes it and a later one is skipped, so each counts once.
  const taken = new Set();
  const take = (id) => {
    if (taken.has(id)) return false;
    taken.add(id);
    return true;
  };
  let total = 0n;
  for (const row of claims.rows) {
    if (row.state !== 'revealed' && row.state !== 'pending') continue;
    const id = inventoryAmount(row.id);
    const holdingId = `${runtime.id}:claim:${id}`;
    if (!take(holdingId)) continue;
    const holding = { id: holdingId, name: cardName(row, id), kind: 'Card', quantity: '1' };
    if (row.state === 'revealed' && row.cashable !== false) {
      holding.valueWei = inventoryAmount(row.payout);
      total += holding.valueWei;
    }
    snapshot.holdings.push(holding);
  }
  for (const row of nfts.rows) {
    const id = inventoryAmount(row.id);
    const holdingId = `${runtime.id}:nft:${id}`;
    if (!take(holdingId)) continue;
    snapshot.holdings.push({ id: holdingId, name: `Collected card #${id}`, kind: 'NFT', quantity: '1' });
  }
  const packs = [];
  for (const row of sealed.rows) {
    const balance = inventoryAmount(row.balance);
    if (balance <= 0n) continue;
    const dropId = inventoryAmount(row.dropId);
    if (take(`${runtime.id}:sealed:${dropId}`)) packs.push({ row, dropId, balance });
  }
  for (let start = 0; start < packs.length; start += DROP_BATCH) {
    const group = packs.slice(start, start + DROP_BATCH);
    const query = new URLSearchParams({ ids: group.map((pack) => pack.dropId.toString()).join(',') });
    const { markets } = await fetchAccountJson(`${path}/markets/batch?${query}`, signal);
    for (const pack of group) {
      const id = pack.dropId.toString();
      const market = Array.isArray(markets) ? markets.find((entry) => isPlainObject(entry) && entry.id === id) : null;
      if (!market || typeof market.token !== 'string' || !TOKEN_ADDRESS.test(market.token) || pack.row.dropId !== id) {
        throw new Error('Sealed pack quote unavailable.');
      }
      if (signal.aborted) throw closedError();
      const { result } = await client.simulateContract({
        address: runtime.pool,
        abi: quoteSellAbi,
        functionName: 'quoteSell',
        args: [market.token, pack.balance * PACK_TOKENS],
        account: address,
      });
      if (typeof result !== 'bigint' || result < 0n) throw new Error('Invalid sealed quote.');
      total += result;
      snapshot.holdings.push({
        id: `${runtime.id}:sealed:${id}`, name: `Sealed pack #${id}`, kind: 'Sealed',
        quantity: pack.balance.toString(), valueWei: result,
      });
    }
  }
  return { total, complete: claims.complete && nfts.complete && sealed.complete };
}

async function readPortfolio(address, client, signal, snapshot, fetchApprovals) {
  const [{ versions }, approvals] = await Promise.all([
    fetchAccountJson('/api/kivostall2/runtime/versions', signal),
    fetchApprovals(),
  ]);
  if (!Array.isArray(versions) || versions.length > MAX_VERSIONS || !versions.every(isPlainObject)) {
    throw new Error('Runtime catalog unavailable.');
  }
  const kept = versions.filter((version) => version.chainId === CHAIN_ID && version.retired !== true);
  if (kept.length === 0) throw new Error('Runtime catalog unavailable.');
  // A version listed twice names one runtime, whose holdings count once.
  const runtimes = new Set(kept.map((version) => {
    const runtime = approvals.runtimes.find(
      (entry) => isPlainObject(entry) && entry.id === version.id && typeof entry.market === 'string' &&
        typeof version.market === 'string' && entry.market.toLowerCase() === version.market.toLowerCase(),
    );
    if (!runtime) throw new Error('The market runtime is not in the verified contract manifest.');
    return runtime;
  }));
  const results = await Promise.all(
    [...runtimes].map((runtime) => readRuntime(runtime, address, client, signal, snapshot)),
  );
  const complete = results.every((result) => result.complete);
  if (complete) {
    snapshot.complete = true;
    snapshot.portfolioWei = results.reduce((sum, result) => sum + result.total, 0n);
  } else {
    snapshot.notices.push(LARGE_INVENTORY);
  }
}

const copy = (snapshot) => ({ ...snapshot, holdings: [...snapshot.holdings], notices: [...snapshot.notices] });

// The account's data, with a copy of the snapshot so far after each part settles. `fetchApprovals`
// gives the verified contract approvals (the trade guard's).
export async function loadAccountData(address, client, signal, onUpdate, { fetchApprovals }) {
  const snapshot = { holdings: [], complete: false, notices: [] };
  const part = (run, notice) =>
    run().then(
      () => {},
      () => {
        if (notice) snapshot.notices.push(notice);
      },
    ).then(() => {
      if (!signal.aborted) onUpdate(copy(snapshot));
    });
  await Promise.all([
    part(async () => {
      snapshot.balanceWei = await client.getBalance({ address });
    }, 'Cash balance unavailable.'),
    part(() => readIdentity(address, signal, snapshot), 'Profile identity unavailable.'),
    part(() => readPrice(signal, snapshot), 'USD estimate unavailable; ETH amounts remain authoritative.'),
    part(async () => {
      try {
        await readPortfolio(address, client, signal, snapshot, fetchApprovals);
      } catch {
        snapshot.complete = false;
        delete snapshot.portfolioWei;
        throw new Error('portfolio');
      }
    }, 'Portfolio is still synchronizing. Refresh to try again.'),
  ]);
  if (signal.aborted) throw closedError();
  return copy(snapshot);
}
