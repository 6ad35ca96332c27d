import { element } from '../dialogs/pane.js';
import { walletChain } from '../chain.js';
import { initials, shortAddress } from './format.js';

// The profile sheet: three tabs (wallet, portfolio, account) over a model the page gives and
// replaces as data arrives. The sheet holds no data of its own beyond the selected tab and the
// error of its last failed action.
const TABS = [
  ['wallet', 'WALLET'],
  ['portfolio', 'PORTFOLIO'],
  ['account', 'ACCOUNT'],
];
const CHAIN = walletChain.name.toUpperCase();
const COPIED_MS = 1_600;

export function mountProfileSheet(container, initialModel) {
  let model = initialModel;
  let tab = 'wallet';
  let localError = '';
  let copied = false;
  let copyTimer = null;
  const title = document.getElementById('title');
  title.textContent = 'Profile';
  const card = container.closest('.hud-wallet');
  card?.classList.add('is-profile');

  const tabList = element('div', { className: 'hud-me-tabs', role: 'tablist', 'aria-label': 'Profile sections' });
  const tabButtons = TABS.map(([key, label]) => {
    const button = element('button', {
      type: 'button', id: `hud-me-tab-${key}`, role: 'tab', 'aria-controls': `hud-me-panel-${key}`,
    }, label);
    button.dataset.focusKey = `tab:${key}`;
    button.addEventListener('click', () => select(key));
    tabList.append(button);
    return button;
  });
  tabList.addEventListener('keydown', (event) => {
    const at = TABS.findIndex(([key]) => key === tab);
    const moves = { Home: 0, End: TABS.length - 1, ArrowRight: (at + 1) % TABS.length,
                    ArrowLeft: (at + TABS.length - 1) % TABS.length };
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(TABS[moves[event.key]][0]);
    tabButtons[moves[event.key]].focus();
  });
  let panel = element('div', { className: 'hud-me-panel' });
  const errorLine = element('div', { className: 'hud-me-error', role: 'alert' });
  const foot = element('div', { className: 'hud-me-foot' });
  const root = element('div', { className: 'hud-me' }, tabList, panel, errorLine, foot);

  const missing = () => (model.status === 'loading' ? '…' : '—');

  // An action runs once at a time: every rendering in between draws its button as disabled. The
  // button keeps the focus meanwhile (aria-disabled, not disabled, which would drop it to the body).
  const running = new Set();
  function run(key, action) {
    if (running.has(key)) return;
    running.add(key);
    localError = '';
    render();
    Promise.resolve()
      .then(action)
      .catch((error) => {
        localError = error instanceof Error ? error.message : 'That did not work. Try again.';
      })
      .finally(() => {
        running.delete(key);
        if (root.isConnected) render();
      });
  }
  function actionButton(label, focusKey, action, attributes) {
    const button = element('button', { type: 'button', ...attributes }, label);
    button.dataset.focusKey = focusKey;
    if (running.has(focusKey)) button.setAttribute('aria-disabled', 'true');
    // The second click of a double click may land on whatever the first one drew in its place.
    button.addEventListener('click', (event) => {
      if (event.detail < 2) run(focusKey, action);
    });
    return button;
  }
  function link(label, focusKey, action, attributes = {}) {
    return actionButton(label, focusKey, action, { className: 'hud-me-link', ...attributes });
  }
  function plate(label, focusKey, action, kind = '') {
    return actionButton(label, focusKey, action, { className: `hud-wallet-plate ${kind}`.trim() });
  }
  const note = (text) => element('p', { className: 'hud-me-note' }, text);
  const joined = (parts) => parts.filter(Boolean).join(' · ');

  function face(size) {
    const box = element('div', { className: `hud-me-face is-${size}` });
    const fallback = () =>
      model.username
        ? element('span', { className: 'hud-me-initials' }, initials(model.username))
        : element('img', { src: 'cat.svg', alt: '' });
    if (model.avatarUrl) {
      const picture = element('img', {
        src: model.avatarUrl, alt: model.username ? `@${model.username}` : 'Profile picture',
        referrerPolicy: 'no-referrer',
      });
      picture.addEventListener('error', () => picture.replaceWith(fallback()), { once: true });
      box.append(picture);
    } else {
      box.append(fallback());
    }
    return box;
  }
  function who() {
    const name = model.username ? `@${model.username}` : `@${shortAddress(model.address)}`;
    const status = model.connected
      ? element('span', { className: 'hud-me-accent' }, 'CONNECTED')
      : element('span', {}, 'LOCKED');
    return element('div', { className: 'hud-me-who' },
      element('div', {},
        element('strong', {}, name),
        element('span', {}, model.username ? shortAddress(model.address) : 'NO USERNAME YET'),
        status),
      face('hero'));
  }
  function addressBlock() {
    return element('div', { className: 'hud-me-addr' },
      element('span', {}, 'ADDRESS'),
      element('code', {}, model.address),
      link(copied ? 'COPIED' : 'COPY', 'copy', async () => {
        await model.actions.copyAddress();
        copied = true;
        clearTimeout(copyTimer);
        copyTimer = setTimeout(() => {
          copied = false;
          render();
        }, COPIED_MS);
        render();
      }, { 'aria-label': 'Copy address' }));
  }
  function hero(caption, figure, parts, empty) {
    return element('div', { className: 'hud-me-hero' },
      element('div', {},
        element('span', {}, caption),
        element('strong', { className: 'hud-me-figure' }, figure ?? missing()),
        element('span', {}, parts || (model.status === 'loading' ? 'LOADING…' : empty))),
      who());
  }
  function walletTab() {
    const { cash = {}, portfolio = {} } = model;
    const cashParts = joined([cash.usd && cash.eth ? cash.eth : '', model.rate ?? '']);
    const plates = element('div', { className: 'hud-wallet-pane' }, plate('FUND WALLET', 'fund', model.actions.fund));
    if (model.actions.transfer) plates.append(plate('TRANSFER', 'transfer', model.actions.transfer, 'secondary'));
    return [
      hero('CASH', cash.usd ?? cash.eth, cashParts,
           cash.usd || cash.eth ? 'SETTLES IN ETH' : 'BALANCE UNAVAILABLE'),
      element('div', { className: 'hud-me-figures' },
        element('div', {}, element('span', {}, 'PORTFOLIO'), element('strong', {}, portfolio.usd ?? portfolio.eth ?? missing())),
        element('div', {}, element('span', {}, 'HOLDINGS'),
                element('strong', {}, portfolio.holdings !== undefined ? String(portfolio.holdings) : missing()))),
      ...(portfolio.note ? [note(portfolio.note)] : []),
      plates,
      element('div', { className: 'hud-me-fund' },
        element('h3', {}, 'HOW TO FUND'),
        element('span', {}, `ETH ON ${CHAIN}`),
        element('ol', {}, ...model.fundSteps.map((step) => element('li', {}, step))),
        addressBlock(),
        note(`SEND ONLY ETH ON ${CHAIN}. ETH SENT ON ANOTHER NETWORK WILL NOT SHOW HERE.`)),
    ];
  }
  function portfolioTab() {
    const { portfolio = {} } = model;
    const count = portfolio.holdings;
    const parts = joined([
      count !== undefined ? `${count} ${count === 1 ? 'HOLDING' : 'HOLDINGS'}` : '',
      portfolio.usd && portfolio.eth ? portfolio.eth : '',
      portfolio.usd ? 'USD ESTIMATE' : '',
    ]);
    const items = portfolio.items ?? [];
    const list = items.length
      ? element('ul', { className: 'hud-me-items' }, ...items.map((item) =>
          element('li', {}, element('span', {}, item.name), element('span', {}, item.quantity),
                  element('span', {}, item.value))))
      : note(model.status === 'loading' ? 'LOADING YOUR HOLDINGS…'
        : count === 0 ? 'NOTHING HELD YET. RIP A PACK IN THE MARKET.'
          : 'YOUR CARDS AND SEALED PACKS LIVE IN THE MARKET BAG.');
    return [
      hero('PORTFOLIO', portfolio.usd ?? portfolio.eth, parts, 'PORTFOLIO VALUE UNAVAILABLE'),
      list,
      link('OPEN BAG →', 'bag', model.actions.openHoldings),
      ...(portfolio.note ? [note(portfolio.note)] : []),
      ...(portfolio.partial ? [note('THIS COVERS THE LOADED INVENTORY PAGE, NOT YOUR COMPLETE WALLET HISTORY.')] : []),
    ];
  }
  function accountTab() {
    const { actions } = model;
    const plates = element('div', { className: 'hud-wallet-pane' });
    if (!model.connected) plates.append(plate('CONNECT WALLET', 'connect', actions.connect));
    plates.append(plate('SHOW BACKUP', 'backup', actions.backup, 'secondary'));
    if (model.connected) plates.append(plate('LOCK WALLET', 'lock', actions.lock, 'secondary'));
    plates.append(plate('REMOVE FROM THIS DEVICE', 'remove', actions.remove, 'is-danger'));
    return [
      element('div', { className: 'hud-me-identity' },
        face('large'),
        element('strong', {}, model.username ? `@${model.username}` : 'MAKE IT YOURS'),
        note(`LOCAL WALLET · ${model.connected ? 'CONNECTED' : 'LOCKED'} · ${CHAIN}`)),
      addressBlock(),
      link('EDIT NAME AND PHOTO ON THE WEB →', 'edit', actions.editProfile),
      element('h3', {}, 'WALLET'),
      element('span', {}, 'THIS DEVICE'),
      plates,
      note('YOUR KEY LIVES IN THIS COMPUTER’S CREDENTIAL STORE. THE BACKUP IS THE ONLY WAY BACK.'),
    ];
  }

  function render() {
    const focusKey = root.contains(document.activeElement) ? document.activeElement.dataset?.focusKey : undefined;
    TABS.forEach(([key], index) => {
      const button = tabButtons[index];
      button.setAttribute('aria-selected', String(key === tab));
      button.tabIndex = key === tab ? 0 : -1;
      if (key === tab) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    });
    const content = { wallet: walletTab, portfolio: portfolioTab, account: accountTab }[tab]();
    const next = element('div', {
      className: 'hud-me-panel', role: 'tabpanel', id: `hud-me-panel-${tab}`, 'aria-labelledby': `hud-me-tab-${tab}`,
    }, ...content);
    panel.replaceWith(next);
    panel = next;
    root.setAttribute('aria-busy', String(model.status === 'loading'));
    foot.replaceChildren(
      ...(model.asOf ? [element('span', {}, `AS OF ${model.asOf}`)] : []),
      link('REFRESH', 'refresh', model.actions.refresh),
      link('CLOSE', 'close', model.actions.close));
    const shown = localError || (model.status === 'error' ? model.error || 'Could not load your wallet.' : model.error);
    errorLine.replaceChildren();
    errorLine.hidden = !shown;
    if (shown) {
      errorLine.append(element('span', {}, shown));
      if (!localError) errorLine.append(link('RETRY', 'retry', model.actions.refresh));
    }
    if (focusKey) focusAfterRender(focusKey);
  }

  // RETRY goes away while its load runs; REFRESH does the same and stays.
  function focusAfterRender(focusKey) {
    const find = (key) => root.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
    const target = find(focusKey) ?? find(focusKey === 'retry' ? 'refresh' : `tab:${tab}`);
    target?.focus({ preventScroll: true });
  }

  function select(key) {
    tab = key;
    localError = '';
    handle.tab = key;
    render();
  }

  const handle = {
    element: root,
    tab,
    update(nextModel) {
      model = nextModel;
      localError = '';
      render();
    },
    select,
    destroy() {
      clearTimeout(copyTimer);
      card?.classList.remove('is-profile');
      root.remove();
      if (title.textContent === 'Profile') title.textContent = '';
    },
  };
  container.replaceChildren(root);
  render();
  tabButtons[0].focus({ preventScroll: true });
  return handle;
}
