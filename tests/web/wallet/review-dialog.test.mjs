// The wallet page's modal rule, its keyboard and pointer ways out, and the review dialog, in Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { button, cancelled, card, commands, MARKET_HOST, outcome, press, settled, startDialogBed } from './fixtures/dialog-bed.mjs';

const REVIEW = { title: 'SIGN MESSAGE', rows: [{ label: 'ACCOUNT', value: '0xabc' }, { label: 'MESSAGE', value: 'hello' }] };

let bed;
before(async () => (bed = await startDialogBed()));
after(() => bed.close());

async function openReview(page, request = REVIEW) {
  const index = await page.evaluate((r) => window.__kivo.review(r), request);
  await page.waitForFunction(() => document.getElementById('title').textContent !== '');
  return index;
}

// The popover's visibility calls, once as many as expected have come: each waits for the shell's
// answer to the one before.
async function expectVisibility(page, expected) {
  await page.waitForFunction((count) => window.__fakeShell.commands('wallet_visible').length >= count, expected.length);
  assert.deepEqual((await commands(page, 'wallet_visible')).map((args) => args.visible), expected);
}

describe('the review dialog', () => {
  test('shows the request and resolves on Approve; the page loads under its content policy', async () => {
    const page = await bed.openPage();
    const index = await openReview(page);
    assert.deepEqual(await card(page), {
      title: 'SIGN MESSAGE',
      note: `Requested by ${MARKET_HOST}`,
      plates: ['Approve', 'Reject'],
      error: null,
    });
    const fields = await page.$$eval('.hud-wallet-field', (nodes) =>
      nodes.map((node) => [node.querySelector('span').textContent, node.querySelector('pre').textContent]));
    assert.deepEqual(fields, [['ACCOUNT', '0xabc'], ['MESSAGE', 'hello']]);
    // The first button of the pane takes the focus.
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Approve');

    await press(page, 'Approve');
    assert.deepEqual(await settled(page, index), { state: 'resolved', value: undefined });
    await expectVisibility(page, [true, false]);
    assert.deepEqual(await card(page), { title: '', note: null, plates: [], error: null });
    assert.deepEqual(await page.evaluate(() => [window.__fakeShell.violations, window.__fakeShell.unhandled]), [[], []]);
  });

  test('Reject, Escape, the scrim and the close button each end it with the cancel error', async () => {
    const page = await bed.openPage();
    const visibility = [];
    for (const leave of [
      () => press(page, 'Reject'),
      () => page.keyboard.press('Escape'),
      () => page.mouse.click(10, 10),
      () => page.click('#close'),
    ]) {
      const index = await openReview(page);
      // The user leaves a dialog once it is on the screen.
      await expectVisibility(page, [...visibility, true]);
      await leave();
      assert.deepEqual(await settled(page, index), cancelled);
      assert.equal(await page.evaluate(() => document.getElementById('content').childElementCount), 0);
      visibility.push(true, false);
      await expectVisibility(page, visibility);
    }
  });

  test('Approve after the market page became inactive shows the cancel error and approves nothing', async () => {
    const page = await bed.openPage();
    const index = await openReview(page);
    await page.evaluate(() => (window.__fakeShell.context.active = false));
    await press(page, 'Approve');
    await page.waitForSelector('#error');
    assert.equal((await card(page)).error, 'Wallet request cancelled.');
    assert.equal(await page.getAttribute('#error', 'role'), 'alert');
    assert.equal((await outcome(page, index)).state, 'pending');
    assert.equal(await button(page, 'Approve').isEnabled(), true);
  });

  test('Approve after the epoch changed closes the dialog with the cancel error', async () => {
    const page = await bed.openPage();
    const index = await openReview(page);
    await page.evaluate(() => (window.__fakeShell.context.epoch = 1));
    await press(page, 'Approve');
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal(await page.$('#error'), null);
  });

  test('a long detail pages by 8,192 bytes with a counter; Previous stops at the first page', async () => {
    const page = await bed.openPage();
    const detail = `${'a'.repeat(8192)}${'b'.repeat(8192)}${'c'.repeat(3616)}`;
    await openReview(page, { ...REVIEW, detail });
    const shown = () =>
      page.evaluate(() => {
        const box = document.querySelector('.hud-wallet-detail').textContent;
        return [box.length, box[0], document.querySelector('.hud-wallet-counter').textContent];
      });
    assert.deepEqual(await shown(), [8192, 'a', '1 / 3']);
    await press(page, 'Previous');
    assert.deepEqual(await shown(), [8192, 'a', '1 / 3']);
    await press(page, 'Next');
    await press(page, 'Next');
    assert.deepEqual(await shown(), [3616, 'c', '3 / 3']);
    await press(page, 'Next');
    assert.deepEqual(await shown(), [3616, 'c', '3 / 3']);
    await press(page, 'Previous');
    assert.deepEqual(await shown(), [8192, 'b', '2 / 3']);
  });

  test('a detail of one page has no pager', async () => {
    const page = await bed.openPage();
    await openReview(page, { ...REVIEW, detail: 'short' });
    assert.equal(await page.textContent('.hud-wallet-detail'), 'short');
    assert.equal(await page.$('.hud-wallet-pager'), null);
  });
});

describe('the modal rule', () => {
  test('a second dialog while one is open fails with -32002 and leaves the first open', async () => {
    const page = await bed.openPage();
    const first = await openReview(page);
    const second = await page.evaluate(() => window.__kivo.review({ title: 'OTHER', rows: [] }));
    assert.deepEqual(await settled(page, second), {
      state: 'rejected',
      code: -32002,
      message: 'Finish the current wallet request first.',
    });
    assert.equal((await card(page)).title, 'SIGN MESSAGE');
    assert.equal((await outcome(page, first)).state, 'pending');
    await expectVisibility(page, [true]);
  });

  test('a review ends with the cancel error after 90 s, the wallet dialog after 30 min', async () => {
    const page = await bed.openPage({ clock: true });
    const review = await openReview(page);
    // The page's clock also runs on by itself, so the checks keep a few seconds' margin.
    await page.clock.runFor(85_000);
    assert.equal((await outcome(page, review)).state, 'pending');
    await page.clock.runFor(6_000);
    assert.deepEqual(await settled(page, review), cancelled);
    await expectVisibility(page, [true, false]);

    const wallet = await page.evaluate(() => window.__kivo.wallet());
    await button(page, 'Create wallet').waitFor();
    await page.clock.runFor(1_795_000);
    assert.equal((await outcome(page, wallet)).state, 'pending');
    await page.clock.runFor(6_000);
    assert.deepEqual(await settled(page, wallet), cancelled);
  });

  test('a dialog finishes once: later resolves, rejects and cancels change nothing', async () => {
    const page = await bed.openPage();
    const index = await page.evaluate(() =>
      window.__kivo.modal(60_000, (resolve, reject) => {
        window.__kivo.dialogs.openPane('Once', '');
        window.__finishers = { resolve, reject };
      }));
    await page.waitForFunction(() => window.__fakeShell.commands('wallet_visible').length === 1);
    await page.evaluate(() => {
      window.__finishers.resolve('first');
      window.__finishers.reject(new Error('second'));
      window.__finishers.resolve('third');
      window.__kivo.dialogs.closeOpenDialog();
    });
    assert.deepEqual(await settled(page, index), { state: 'resolved', value: 'first' });
    await expectVisibility(page, [true, false]);
  });

  test('a popover that cannot be shown ends the dialog with the cancel error', async () => {
    const page = await bed.openPage();
    await page.evaluate(() => window.__fakeShell.refusals.set('wallet_visible', { code: -32000, message: 'no' }));
    const index = await page.evaluate((r) => window.__kivo.review(r), REVIEW);
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal((await card(page)).title, '');
  });

  test('a page that draws no frame still shows its dialog, and a dialog gone before it could show never flashes', async () => {
    const page = await bed.openPage();
    await page.evaluate(() => {
      window.requestAnimationFrame = () => 0;
    });
    const shown = await openReview(page);
    await expectVisibility(page, [true]);
    await press(page, 'Reject');
    assert.deepEqual(await settled(page, shown), cancelled);
    await expectVisibility(page, [true, false]);

    const gone = await page.evaluate(async () => {
      const index = window.__kivo.modal(60_000, () => window.__kivo.dialogs.openPane('Gone', ''));
      // The pane is written, and the popover asked to show, in a microtask.
      await Promise.resolve();
      window.__kivo.dialogs.closeOpenDialog();
      return index;
    });
    assert.deepEqual(await settled(page, gone), cancelled);
    // Long enough for a show or a hide still on its way to have gone out.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1_000)));
    assert.deepEqual((await commands(page, 'wallet_visible')).map((args) => args.visible), [true, false]);
  });

  test('Escape, the scrim and the close button do nothing without a dialog', async () => {
    const page = await bed.openPage();
    await page.keyboard.press('Escape');
    await page.mouse.click(10, 10);
    await page.evaluate(() => document.getElementById('close').click());
    assert.deepEqual(await commands(page, 'wallet_visible'), []);
  });
});

describe('the focus trap', () => {
  test('Tab and Shift+Tab go round the dialog controls, from outside to the last one', async () => {
    const page = await bed.openPage();
    await openReview(page, { ...REVIEW, detail: 'x'.repeat(9000) });
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.textContent);
    // In document order: the close button, the pager's two plates, Approve, Reject.
    assert.equal(await focused(), 'Previous');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Next');
    await button(page, 'Reject').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'close');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Reject');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Reject');
    // The scrim is out of the tab order.
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      assert.notEqual(await focused(), 'scrim');
    }
  });
});
