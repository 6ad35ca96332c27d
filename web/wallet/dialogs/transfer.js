import { getAddress, parseEther, zeroAddress } from 'viem';
import { cancelledError } from '../errors.js';
import { requireAddress } from '../validators.js';
import { clearPendingReview, setPendingReview } from './modal.js';
import { addInput, addPlate, addRows, element, openPane } from './pane.js';

const ETH_AMOUNT = /^(?:0|[1-9][0-9]*)(?:\.[0-9]{1,18})?$/;

function destinationOf(text, ownAddress) {
  try {
    requireAddress(text);
  } catch {
    throw new Error('Enter a valid Ethereum address.');
  }
  const address = getAddress(text);
  const lower = address.toLowerCase();
  if (lower === zeroAddress || lower === ownAddress.toLowerCase()) {
    throw new Error('Choose a different destination wallet.');
  }
  return address;
}

function weiOf(text) {
  if (!ETH_AMOUNT.test(text)) {
    throw new Error('Enter an ETH amount with up to 18 decimal places.');
  }
  const wei = parseEther(text);
  if (wei <= 0n) {
    throw new Error('Enter an amount greater than zero.');
  }
  return wei;
}

// The review step of a transfer, shown in the open wallet dialog in place of a second dialog. The
// dialog's end rejects it, so a closed dialog never leaves the send waiting. Once approved, the
// review stays on screen with its plates pressed until `send.finished` settles; after a failed
// send its main plate sends again (`send.again`) and "Back" leaves.
export function reviewTransfer(reviewRequest, back, ensureCurrent, send) {
  return new Promise((resolve, reject) => {
    let settled = false;
    const settle = (outcome) => {
      if (!settled) {
        settled = true;
        clearPendingReview(refuse);
        outcome();
      }
    };
    const refuse = (error) => settle(() => reject(error));
    setPendingReview(refuse);

    const confirming = reviewRequest.title === 'CONFIRM TRANSACTION';
    const section = confirming
      ? openPane('Review transfer', 'Send ETH on Robinhood Chain. Check the complete destination address.')
      : openPane(reviewRequest.title, 'Resolve your earlier transaction before continuing.');
    addRows(section, reviewRequest.rows);
    if (typeof reviewRequest.detail === 'string' && reviewRequest.detail !== '') {
      section.append(element('pre', { className: 'hud-wallet-detail' }, reviewRequest.detail));
    }
    const label = confirming ? 'Send ETH' : 'Continue';
    const main = addPlate(section, label, async () => {
      if (settled) {
        document.getElementById('error')?.remove();
        return send.again();
      }
      await ensureCurrent();
      main.textContent = 'Sending…';
      leave.disabled = true;
      section.setAttribute('aria-busy', 'true');
      settle(resolve);
      await send.finished;
      main.textContent = label;
      leave.disabled = false;
      section.removeAttribute('aria-busy');
    });
    const leave = addPlate(section, 'Back', () => {
      refuse(cancelledError());
      back();
    }, true);
  });
}

function showSubmitted(hash, back) {
  const section = openPane(
    'Transfer submitted',
    'The network is confirming your transfer. Keep this transaction hash; it is also saved in local recovery.',
  );
  section.append(element('pre', { className: 'hud-wallet-hash' }, hash));
  addPlate(section, 'Back to wallet', back);
}

// Sends the transfer through its own review and shows its hash; a cancel (the review left or the
// dialog closed) ends it silently, any other failure is thrown to the plate that started it.
async function sendTransfer(dialog, transaction, form) {
  let finish;
  const send = {
    finished: new Promise((resolve) => (finish = resolve)),
    again: () => sendTransfer(dialog, transaction, form),
  };
  let hash;
  try {
    hash = await dialog.page.handler.request({
      method: 'eth_sendTransaction',
      params: [transaction],
      review: (reviewRequest) => reviewTransfer(reviewRequest, form, dialog.ensureCurrent, send),
    });
  } catch (error) {
    if (error?.code === 4001) {
      return;
    }
    throw error;
  } finally {
    finish();
  }
  await dialog.ensureCurrent();
  showSubmitted(hash, dialog.showWallet);
}

// The transfer form of the wallet dialog, holding `typed` when it comes back from its review. The
// send goes straight to the request handler with its own review step, so it is reviewed here and
// never by the trade guard.
export function showTransfer(dialog, ownAddress, typed = { to: '', amount: '' }) {
  const section = openPane('Transfer ETH', 'Robinhood Chain · ETH. Your balance must also cover the network fee.');
  const to = addInput(section, 'TO ADDRESS', {
    placeholder: '0x…',
    spellcheck: false,
    autocapitalize: 'off',
    'aria-label': 'Destination address',
    value: typed.to,
  });
  const amount = addInput(section, 'AMOUNT IN ETH', {
    placeholder: '0.00',
    inputmode: 'decimal',
    'aria-label': 'Amount in ETH',
    value: typed.amount,
  });
  addPlate(section, 'Review transfer', async () => {
    // What the form held when the user asked for the review, not what it holds after the wait.
    const held = { to: to.value, amount: amount.value };
    await dialog.ensureCurrent();
    const destination = destinationOf(held.to.trim(), ownAddress);
    const wei = weiOf(held.amount.trim());
    const transaction = { from: ownAddress, to: destination, value: `0x${wei.toString(16)}`, data: '0x', chainId: '0x1237' };
    await sendTransfer(dialog, transaction, () => showTransfer(dialog, ownAddress, held));
  });
  addPlate(section, 'Back to wallet', dialog.showWallet, true);
}
