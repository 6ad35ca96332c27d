// The wallet dialog's panes in Chromium, over the real vault and a fake credential store: each
// pane's main path and its refusals.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  cancelled,
  card,
  commands,
  CONNECTED_FLAG_KEY,
  JUNK,
  JUNK_ADDRESS,
  outcome,
  settled,
  button,
  press,
  startDialogBed,
  WALLET_SECRET_KEY,
} from './fixtures/dialog-bed.mjs';

const STORED_JUNK = { [WALLET_SECRET_KEY]: JSON.stringify({ kind: 'mnemonic', value: JUNK }) };
const EXISTS = 'A wallet already exists. Back it up and remove it before importing another.';
const OTHER_ADDRESS = '0x70997970C51812dc3A010C7d01b50e0d17dc79C8';

let bed;
before(async () => (bed = await startDialogBed()));
after(() => bed.close());

async function openWallet(page, { connected = false } = {}) {
  if (connected) await page.evaluate(() => window.__kivo.connectStored());
  const index = await page.evaluate(() => window.__kivo.wallet());
  await page.waitForSelector('#content button');
  return index;
}

const stored = (page) => page.evaluate(() => Object.fromEntries(window.__fakeShell.storage));
const protection = async (page) => (await commands(page, 'wallet_protection')).map((args) => args.protected);
const errorShown = (page) => page.waitForSelector('#error').then((node) => node.textContent());
const pane = (page, title) =>
  page.waitForFunction((t) => document.getElementById('title').textContent === t, title, { polling: 20 });

describe('nothing stored', () => {
  test('offers create and import; Create shows the new phrase and its confirmation connects it', async () => {
    const page = await bed.openPage();
    const index = await openWallet(page);
    assert.deepEqual(await card(page), {
      title: 'Your local wallet',
      note: 'Create a wallet, or restore your web wallet. Buy and open are automatic. Sell asks first.',
      plates: ['Create wallet', 'Import wallet', 'Close'],
      error: null,
    });
    await press(page, 'Create wallet');
    await pane(page, 'Your backup');
    const words = await page.$$eval('.hud-wallet-backup ol li', (items) => items.map((item) => item.textContent));
    assert.equal(words.length, 12);
    assert.deepEqual(await protection(page), [false, false, true]);
    const secret = JSON.parse((await stored(page))[WALLET_SECRET_KEY]);
    assert.deepEqual(secret, { kind: 'mnemonic', value: words.join(' ') });

    await press(page, 'I saved my backup');
    const result = await settled(page, index);
    assert.equal(result.state, 'resolved');
    assert.match(result.value, /^0x[0-9a-fA-F]{40}$/);
    assert.equal((await stored(page))[CONNECTED_FLAG_KEY], '1');
    assert.deepEqual((await commands(page, 'wallet_session')).at(-1), { address: result.value, connected: true });
    assert.deepEqual(await protection(page), [false, false, true]);
  });

  test('Create refuses when a wallet was stored meanwhile, and keeps that wallet', async () => {
    const page = await bed.openPage();
    await openWallet(page);
    await page.evaluate((entries) => window.__fakeShell.storage.set(...entries), Object.entries(STORED_JUNK)[0]);
    await press(page, 'Create wallet');
    assert.equal(await errorShown(page), EXISTS);
    assert.deepEqual(await stored(page), STORED_JUNK);
    assert.equal(await button(page, 'Create wallet').isEnabled(), true);
  });

  test('Import refuses a bad phrase and a bad key, then imports and connects the test phrase', async () => {
    const page = await bed.openPage();
    const index = await openWallet(page);
    await press(page, 'Import wallet');
    await pane(page, 'Restore your wallet');
    assert.deepEqual(await protection(page), [false, false, true]);
    const area = page.locator('textarea');
    assert.deepEqual(
      await area.evaluate((node) => [node.rows, node.placeholder, node.getAttribute('aria-label'), node.spellcheck, node.autocomplete]),
      [5, 'twelve words … or 0x…', 'Recovery phrase or private key', false, 'off'],
    );
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'TEXTAREA');

    await area.fill(JUNK.replace('junk', 'test'));
    await press(page, 'Import wallet');
    assert.equal(await errorShown(page), 'Enter a valid recovery phrase or private key.');
    assert.equal(await area.inputValue(), JUNK.replace('junk', 'test'));

    await area.fill(`0x${'0'.repeat(64)}`);
    await press(page, 'Import wallet');
    await page.waitForFunction(() => document.getElementById('error').textContent !== 'Enter a valid recovery phrase or private key.');
    assert.notEqual(await page.textContent('#error'), '');
    assert.deepEqual(await stored(page), {});

    await area.fill(`  ${JUNK.toUpperCase()}\n`);
    await press(page, 'Import wallet');
    assert.deepEqual(await settled(page, index), { state: 'resolved', value: JUNK_ADDRESS });
    assert.deepEqual(await stored(page), { ...STORED_JUNK, [CONNECTED_FLAG_KEY]: '1' });
  });

  test('Import refuses when a wallet was stored meanwhile; Back shows the wallet again', async () => {
    const page = await bed.openPage();
    const index = await openWallet(page);
    await press(page, 'Import wallet');
    await pane(page, 'Restore your wallet');
    await page.evaluate(() => window.__fakeShell.storage.set('kivostall.wallet.v1', JSON.stringify({ kind: 'privateKey', value: `0x${'11'.repeat(32)}` })));
    await page.fill('textarea', JUNK);
    await press(page, 'Import wallet');
    assert.equal(await errorShown(page), EXISTS);
    assert.equal(await page.inputValue('textarea'), '');
    await press(page, 'Back');
    await pane(page, 'Your wallet');
    assert.equal((await outcome(page, index)).state, 'pending');
  });
});

describe('a stored wallet that is not connected', () => {
  test('shows its address; Connect resolves with it', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    const index = await openWallet(page);
    assert.deepEqual(await card(page), {
      title: 'Your wallet',
      note: 'Connect this local wallet to continue.',
      plates: ['Connect wallet', 'Show backup', 'Remove from this device', 'Close'],
      error: null,
    });
    assert.equal(await page.textContent('.hud-wallet-address'), JUNK_ADDRESS);
    await press(page, 'Connect wallet');
    assert.deepEqual(await settled(page, index), { state: 'resolved', value: JUNK_ADDRESS });
  });

  test('Show backup lists the words in order and returns to the wallet', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await openWallet(page);
    await press(page, 'Show backup');
    await pane(page, 'Your backup');
    assert.deepEqual(await page.$$eval('.hud-wallet-backup li', (items) => items.map((item) => item.textContent)), JUNK.split(' '));
    await press(page, 'I saved my backup');
    await pane(page, 'Your wallet');
    assert.deepEqual(await protection(page), [false, false, true, false]);
  });

  test('a private key backs up as one block', async () => {
    const key = `0x${'ab'.repeat(32)}`;
    const page = await bed.openPage({ storage: { [WALLET_SECRET_KEY]: JSON.stringify({ kind: 'privateKey', value: key }) } });
    await openWallet(page);
    await press(page, 'Show backup');
    assert.equal(await page.textContent('.hud-wallet-backup pre'), key);
  });

  test('removal: the word in lower case is refused, Keep wallet keeps it, REMOVE removes it', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    const index = await openWallet(page);
    await press(page, 'Remove from this device');
    await pane(page, 'Remove local wallet?');
    assert.deepEqual((await card(page)).plates, ['Remove wallet', 'Keep wallet']);
    await page.fill('input', 'remove');
    await press(page, 'Remove wallet');
    assert.equal(await errorShown(page), 'Type REMOVE to confirm.');
    await press(page, 'Keep wallet');
    await pane(page, 'Your wallet');
    assert.deepEqual(await stored(page), STORED_JUNK);

    await press(page, 'Remove from this device');
    await pane(page, 'Remove local wallet?');
    await page.fill('input', 'REMOVE');
    await press(page, 'Remove wallet');
    await pane(page, 'Your local wallet');
    assert.deepEqual(await stored(page), { [CONNECTED_FLAG_KEY]: '0' });
    assert.deepEqual((await commands(page, 'wallet_session')).at(-1), { address: null, connected: false });
    assert.equal((await outcome(page, index)).state, 'pending');
  });

  test('Connect after the market page moved on ends the dialog and connects nothing', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    const index = await openWallet(page);
    await page.evaluate(() => (window.__fakeShell.context.epoch = 3));
    await press(page, 'Connect wallet');
    assert.deepEqual(await settled(page, index), cancelled);
    assert.deepEqual(await stored(page), STORED_JUNK);
    assert.deepEqual(await commands(page, 'wallet_session'), []);
  });

  test('a damaged secret and an unreadable store show their errors; Close ends the dialog', async () => {
    for (const [storage, refusal, expected] of [
      [{ [WALLET_SECRET_KEY]: 'not json' }, null, 'Wallet storage could not be read. Restore from your backup.'],
      [{}, { code: -32603, message: 'native text' }, 'The system wallet is unavailable. Unlock your credential store and try again.'],
    ]) {
      const page = await bed.openPage({ storage });
      if (refusal) await page.evaluate((r) => window.__fakeShell.refusals.set('storage_get', r), refusal);
      const index = await page.evaluate(() => window.__kivo.wallet());
      assert.equal(await errorShown(page), expected);
      await page.keyboard.press('Escape');
      assert.deepEqual(await settled(page, index), cancelled);
    }
  });
});

describe('a connected wallet', () => {
  test('shows the profile; lock disconnects and ends the dialog with the cancel error', async () => {
    const page = await bed.openPage({ storage: { ...STORED_JUNK, [CONNECTED_FLAG_KEY]: '1' } });
    const index = await openWallet(page, { connected: true });
    assert.equal((await card(page)).title, 'Profile');
    assert.equal(await page.evaluate(() => document.querySelector('.hud-wallet').classList.contains('is-profile')), true);
    await page.getByRole('tab', { name: 'ACCOUNT' }).click();
    await press(page, 'LOCK WALLET');
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal((await stored(page))[CONNECTED_FLAG_KEY], '0');
    assert.deepEqual(await commands(page, 'wallet_session'), [{ address: null, connected: false }]);
    assert.equal(await page.evaluate(() => document.querySelector('.hud-wallet').classList.contains('is-profile')), false);
  });

  test('CLOSE answers the cancel error', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    const index = await openWallet(page, { connected: true });
    await press(page, 'CLOSE');
    assert.deepEqual(await settled(page, index), cancelled);
  });

  test('the fund pane shows the address and goes back to the profile', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await openWallet(page, { connected: true });
    await press(page, 'FUND WALLET');
    await pane(page, 'Fund your wallet');
    assert.deepEqual((await card(page)).plates, ['Copy address', 'Refresh balance', 'Back to wallet']);
    assert.equal(await page.textContent('.hud-wallet-address'), JUNK_ADDRESS);
    await press(page, 'Refresh balance');
    await pane(page, 'Profile');
  });
});

describe('the transfer form', () => {
  async function openTransfer(page) {
    await openWallet(page, { connected: true });
    await press(page, 'TRANSFER');
    await pane(page, 'Transfer ETH');
  }

  async function review(page, to, amount) {
    await page.fill('[aria-label="Destination address"]', to);
    await page.fill('[aria-label="Amount in ETH"]', amount);
    await press(page, 'Review transfer');
  }

  test('refuses bad destinations and amounts before anything is sent', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await openTransfer(page);
    for (const [to, amount, expected] of [
      [OTHER_ADDRESS.replace('C5', 'c5'), '1', 'Enter a valid Ethereum address.'],
      ['0x1234', '1', 'Enter a valid Ethereum address.'],
      [JUNK_ADDRESS.toLowerCase(), '1', 'Choose a different destination wallet.'],
      [`0x${'0'.repeat(40)}`, '1', 'Choose a different destination wallet.'],
      [OTHER_ADDRESS, '0.0', 'Enter an amount greater than zero.'],
      [OTHER_ADDRESS, '1.0000000000000000001', 'Enter an ETH amount with up to 18 decimal places.'],
      [OTHER_ADDRESS, '01', 'Enter an ETH amount with up to 18 decimal places.'],
      [OTHER_ADDRESS, '1e3', 'Enter an ETH amount with up to 18 decimal places.'],
    ]) {
      await page.evaluate(() => document.getElementById('error')?.remove());
      await review(page, to, amount);
      const shown = await page.waitForSelector('#error').then((node) => node.textContent());
      assert.equal(shown, expected, `${to} ${amount}`);
    }
    assert.deepEqual(await page.evaluate(() => window.__kivo.requests), []);
  });

  test('sends through its own review: Back returns to the form, Send ETH submits', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await openTransfer(page);
    await review(page, ` ${OTHER_ADDRESS.toLowerCase()} `, ' 1.5 ');
    await pane(page, 'Review transfer');
    assert.deepEqual(await card(page), {
      title: 'Review transfer',
      note: 'Send ETH on Robinhood Chain. Check the complete destination address.',
      plates: ['Send ETH', 'Back'],
      error: null,
    });
    await press(page, 'Back');
    await pane(page, 'Transfer ETH');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
    assert.equal((await card(page)).error, null);

    await review(page, OTHER_ADDRESS, '0.000000000000000001');
    await pane(page, 'Review transfer');
    await press(page, 'Send ETH');
    await pane(page, 'Transfer submitted');
    assert.equal(await page.textContent('.hud-wallet-hash'), `0x${'ab'.repeat(32)}`);
    const [first, second] = await page.evaluate(() => window.__kivo.requests);
    assert.deepEqual(first, {
      method: 'eth_sendTransaction',
      params: [{ from: JUNK_ADDRESS, to: OTHER_ADDRESS, value: '0x14d1120d7b160000', data: '0x', chainId: '0x1237' }],
    });
    assert.equal(second.params[0].value, '0x1');
    await press(page, 'Back to wallet');
    await pane(page, 'Profile');
  });

  test('an earlier record is settled under its own title with Continue', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await page.evaluate(() =>
      window.__kivo.setSend(async ({ review }) => {
        await review({ title: 'REPLACE TRANSACTION', rows: [{ label: 'NONCE', value: '7' }] });
        return `0x${'cd'.repeat(32)}`;
      }));
    await openTransfer(page);
    await review(page, OTHER_ADDRESS, '1');
    await pane(page, 'REPLACE TRANSACTION');
    assert.deepEqual(await card(page), {
      title: 'REPLACE TRANSACTION',
      note: 'Resolve your earlier transaction before continuing.',
      plates: ['Continue', 'Back'],
      error: null,
    });
    await press(page, 'Continue');
    await pane(page, 'Transfer submitted');
  });

  test('closing the dialog during the review rejects the review with the cancel error', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await page.evaluate(() =>
      window.__kivo.setSend(({ review }) => {
        window.__review = review({ title: 'CONFIRM TRANSACTION', rows: [] }).catch((error) => error.code);
        return window.__review;
      }));
    const index = await openWallet(page, { connected: true });
    await press(page, 'TRANSFER');
    await review(page, OTHER_ADDRESS, '1');
    await pane(page, 'Review transfer');
    await page.click('#close');
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal(await page.evaluate(() => window.__review), 4001);
  });

  test('a failed send shows its message and keeps the form', async () => {
    const page = await bed.openPage({ storage: STORED_JUNK });
    await page.evaluate(() => window.__kivo.setSend(async () => Promise.reject(Object.assign(new Error('Insufficient funds.'), { code: -32000 }))));
    await openTransfer(page);
    await review(page, OTHER_ADDRESS, '1');
    assert.equal(await errorShown(page), 'Insufficient funds.');
    assert.equal((await card(page)).title, 'Transfer ETH');
  });
});

test('the popover is asked to show once its pane is written and draws its card once shown, and hides with the card gone', async () => {
  for (const [storage, open, leave] of [
    [{}, (page) => page.evaluate(() => window.__kivo.wallet()), 'Close'],
    [STORED_JUNK, (page) => page.evaluate(() => window.__kivo.wallet()), 'Close'],
    [{}, (page) => page.evaluate(() => window.__kivo.review({ title: 'SIGN MESSAGE', rows: [] })), 'Reject'],
  ]) {
    const page = await bed.openPage({ storage });
    // What the page shows when it asks the shell, and once the shell has answered.
    await page.evaluate(() => {
      const shell = window.__kivoShell;
      const shows = () => ({
        backdrop: getComputedStyle(document.querySelector('.hud-wallet-backdrop')).visibility,
        plates: document.querySelectorAll('#content button').length,
        focusInCard: document.querySelector('.hud-wallet').contains(document.activeElement),
      });
      window.__seen = [];
      window.__kivoShell = {
        invoke(command, args) {
          if (command !== 'wallet_visible') {
            return shell.invoke(command, args);
          }
          const seen = { visible: args.visible, asked: shows() };
          window.__seen.push(seen);
          return shell.invoke(command, args).then((value) => {
            // The page's own reaction to the answer runs in the microtasks after this one.
            setTimeout(() => (seen.answered = shows()));
            return value;
          });
        },
      };
    });
    await open(page);
    await page.waitForFunction(() => window.__seen[0]?.answered);
    await press(page, leave);
    await page.waitForFunction(() => window.__seen[1]?.answered);
    const [shown, hidden] = await page.evaluate(() => window.__seen);
    assert.equal(shown.visible, true);
    assert.ok(shown.asked.plates > 0);
    assert.deepEqual({ ...shown.asked, plates: 1 }, { backdrop: 'hidden', plates: 1, focusInCard: false });
    assert.deepEqual({ ...shown.answered, plates: 1 }, { backdrop: 'visible', plates: 1, focusInCard: true });
    assert.deepEqual(hidden, {
      visible: false,
      asked: { backdrop: 'hidden', plates: 0, focusInCard: false },
      answered: { backdrop: 'hidden', plates: 0, focusInCard: false },
    });
    await page.close();
  }
});

test('a double click on a dialog plate runs its action once', async () => {
  const count = (page, command) => page.evaluate((name) => window.__fakeShell.commands(name).length, command);
  for (const [storage, label, command, expected] of [
    [{}, 'Create wallet', 'storage_set', 1],
    [{}, 'Import wallet', 'wallet_protection', 2],
    [STORED_JUNK, 'Connect wallet', 'wallet_session', 1],
    [STORED_JUNK, 'Show backup', 'wallet_protection', 2],
  ]) {
    const page = await bed.openPage({ storage });
    await openWallet(page);
    const before = await count(page, command);
    await button(page, label).dblclick();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await count(page, command) - before, expected, label);
    assert.equal((await card(page)).error, null, label);
    await page.close();
  }
});

test('the unavailable pane has no plate and no way to close it', async () => {
  const page = await bed.openPage();
  await page.evaluate(() => window.__kivo.dialogs.showUnavailablePane());
  assert.deepEqual(await card(page), {
    title: 'Wallet unavailable',
    note: 'Unlock your system credential store, then reopen kivo.stall.',
    plates: [],
    error: null,
  });
  assert.equal(await page.isVisible('#close'), false);
  await page.keyboard.press('Escape');
  assert.equal((await card(page)).title, 'Wallet unavailable');
});
