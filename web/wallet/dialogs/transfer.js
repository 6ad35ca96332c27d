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
// dialog's end rejects it, so a closed dialog never leaves the send waiting.
export function reviewTransfer(reviewRequest, back, ensureCurrent) {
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
    addPlate(section, confirming ? 'Send ETH' : 'Continue', async () => {
      await ensureCurrent();
      settle(resolve);
    });
    addPlate(section, 'Back', () => {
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

// The transfer form of the wallet dialog. The send goes straight to the request handler with its
// own review step, so it is reviewed here and never by the trade guard.
export function showTransfer(dialog, ownAddress) {
  const form = () => showTransfer(dialog, ownAddress);
  const section = openPane('Transfer ETH', 'Robinhood Chain · ETH. Your balance must also cover the network fee.');
  const to = addInput(section, 'TO ADDRESS', {
    placeholder: '0x…',
    spellcheck: false,
    autocapitalize: 'off',
    'aria-label': 'Destination address',
  });
  const amount = addInput(section, 'AMOUNT IN ETH', {
    placeholder: '0.00',
    inputmode: 'decimal',
    'aria-label': 'Amount in ETH',
  });
  addPlate(section, 'Review transfer', async () => {
    // What the form held when the user asked for the review, not what it holds after the wait.
    const [typedTo, typedAmount] = [to.value.trim(), amount.value.trim()];
    await dialog.ensureCurrent();
    const destination = destinationOf(typedTo, ownAddress);
    const wei = weiOf(typedAmount);
    const transaction = { from: ownAddress, to: destination, value: `0x${wei.toString(16)}`, data: '0x', chainId: '0x1237' };
    let hash;
    try {
      hash = await dialog.page.handler.request({
        method: 'eth_sendTransaction',
        params: [transaction],
        review: (reviewRequest) => reviewTransfer(reviewRequest, form, dialog.ensureCurrent),
      });
    } catch (error) {
      if (error?.code === 4001) {
        return;
      }
      throw error;
    }
    await dialog.ensureCurrent();
    showSubmitted(hash, dialog.showWallet);
  });
  addPlate(section, 'Back to wallet', dialog.showWallet, true);
}
