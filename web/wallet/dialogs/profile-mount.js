import { sharedPublicClient } from '../chain.js';
import { PROFILE_CLOSED } from '../profile/account-api.js';
import { loadAccountData } from '../profile/account-data.js';
import { formatEthAmount, formatRate, formatUsd } from '../profile/format.js';
import { mountProfileSheet } from '../profile/sheet.js';

// Where the wallet dialog puts the profile sheet of a connected wallet, and the page's side of it:
// the running data load and how each snapshot becomes the sheet's model.
const PORTFOLIO_NOTE = 'ESTIMATE · CASHABLE CARDS + SEALED PACKS. PENDING CARDS & COLLECTED NFTS ARE UNPRICED.';
const NO_APPROVALS = 'Contract approvals could not be verified. Refresh the market and try again.';

let profileSheet = null;
let profileLoad = null;

export function closeProfileSheet() {
  profileLoad?.abort();
  profileLoad = null;
  profileSheet?.destroy();
  profileSheet = null;
}

const twoDigits = (value) => String(value).padStart(2, '0');
const clock = (date) => `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;

function ethText(wei) {
  return wei === undefined ? undefined : `${formatEthAmount(wei)} ETH`;
}

export function applySnapshot(model, snapshot, status) {
  const price = snapshot.ethUsd;
  const next = {
    ...model,
    status,
    username: snapshot.username,
    avatarUrl: snapshot.avatarUrl,
    asOf: clock(new Date()),
    cash: { usd: formatUsd(snapshot.balanceWei, price), eth: ethText(snapshot.balanceWei) },
    rate: price === undefined ? undefined : formatRate(price),
    portfolio: {
      usd: formatUsd(snapshot.portfolioWei, price),
      eth: ethText(snapshot.portfolioWei),
      holdings: snapshot.complete ? snapshot.holdings.length : undefined,
      partial: !snapshot.complete,
      note: PORTFOLIO_NOTE,
      items: snapshot.holdings.map((holding) => ({
        id: holding.id,
        name: holding.name,
        quantity: `${holding.quantity} ${holding.kind.toUpperCase()}`,
        value: holding.valueWei === undefined
          ? 'UNPRICED'
          : formatUsd(holding.valueWei, price) ?? ethText(holding.valueWei),
      })),
    },
    error: snapshot.notices.length ? snapshot.notices.join(' ') : undefined,
  };
  return next;
}

/**
 * Mounts the sheet and starts its first load. `sources`:
 *   ensureCurrent   resolves while the dialog still serves the current market page
 *   fetchApprovals  the verified contract approvals (the trade guard's)
 *   client          the chain client (the page's shared one unless given)
 */
export function mountProfile(container, model, sources = {}) {
  closeProfileSheet();
  const {
    ensureCurrent = async () => {},
    fetchApprovals = async () => {
      throw new Error(NO_APPROVALS);
    },
    client = sharedPublicClient,
  } = sources;
  let current = { ...model, actions: { ...model.actions, refresh } };
  const sheet = mountProfileSheet(container, current);
  profileSheet = sheet;
  const show = (next) => {
    current = next;
    sheet.update(current);
  };

  async function refresh() {
    profileLoad?.abort();
    const load = new AbortController();
    profileLoad = load;
    const live = () => profileSheet === sheet && !load.signal.aborted;
    show({ ...current, status: 'loading', error: undefined });
    try {
      const onUpdate = (snapshot) => {
        if (live()) show(applySnapshot(current, snapshot, 'loading'));
      };
      const snapshot = await loadAccountData(model.address, client, load.signal, onUpdate, { fetchApprovals });
      await ensureCurrent();
      if (live()) show(applySnapshot(current, snapshot, 'ready'));
    } catch (error) {
      if (!live() || error?.message === PROFILE_CLOSED) return;
      show({ ...current, status: 'error', error: error instanceof Error ? error.message : 'Wallet data unavailable.' });
    } finally {
      if (profileLoad === load) profileLoad = null;
    }
  }

  refresh();
  return sheet;
}
