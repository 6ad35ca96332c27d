import { cancelledError } from '../errors.js';
import { invokeShell } from '../shell.js';
import { showFund } from './fund.js';
import { runModal } from './modal.js';
import { addAddressBox, addInput, addPlate, element, openPane, setProtection, showError } from './pane.js';
import { mountProfile } from './profile-mount.js';
import { fetchApprovals } from '../trade-guard.js';
import { showTransfer } from './transfer.js';

const WALLET_DIALOG_LIMIT_MS = 1_800_000;
const FUND_STEPS = ['COPY YOUR ADDRESS', 'SEND ETH ON ROBINHOOD CHAIN', 'REFRESH AFTER CONFIRMATION'];

// `next` runs when the user confirms they have written the secret down.
function showBackup(secret, next) {
  const section = openPane('Your backup', 'Keep this somewhere private. It restores your wallet on the web or another device.');
  setProtection(true);
  const shown =
    secret.kind === 'mnemonic'
      ? element('ol', { className: 'hud-wallet-words' }, ...secret.value.split(' ').map((word) => element('li', {}, word)))
      : element('pre', {}, secret.value);
  section.append(element('div', { className: 'hud-wallet-backup' }, shown));
  addPlate(section, 'I saved my backup', next);
}

function addCloseLink(dialog) {
  addPlate(document.getElementById('content'), 'Close', dialog.cancel, true);
}

function showImport(dialog) {
  const { vault } = dialog.page;
  const section = openPane('Restore your wallet', 'Enter your recovery phrase or private key.');
  setProtection(true);
  const text = element('textarea', {
    rows: 5,
    placeholder: 'twelve words … or 0x…',
    autocomplete: 'off',
    autocapitalize: 'off',
    spellcheck: false,
    'aria-label': 'Recovery phrase or private key',
  });
  section.append(text);
  addPlate(section, 'Import wallet', async () => {
    await dialog.ensureCurrent();
    const secret = vault.parseSecret(text.value);
    text.value = '';
    await vault.importSecret(secret);
    await dialog.connect(secret);
  });
  addPlate(section, 'Back', dialog.showWallet, true);
}

function showCreateOrImport(dialog) {
  const { vault } = dialog.page;
  const section = openPane(
    'Your local wallet',
    'Create a wallet, or restore your web wallet. Buy and open are automatic. Sell asks first.',
  );
  addPlate(section, 'Create wallet', async () => {
    await dialog.ensureCurrent();
    const secret = await vault.createSecret();
    await dialog.ensureCurrent();
    showBackup(secret, () => dialog.connect(secret));
  });
  addPlate(section, 'Import wallet', () => showImport(dialog), true);
  addCloseLink(dialog);
}

function confirmRemoval(dialog) {
  const { page } = dialog;
  const section = openPane('Remove local wallet?', 'Your funds stay onchain. You will need your backup to access them again.');
  const word = addInput(section, '', { placeholder: 'Type REMOVE', spellcheck: false, 'aria-label': 'Type REMOVE' });
  const remove = addPlate(section, 'Remove wallet', async () => {
    if (word.value !== 'REMOVE') {
      throw new Error('Type REMOVE to confirm.');
    }
    await dialog.ensureCurrent();
    await page.vault.removeWallet();
    await page.forgetAccount();
    await dialog.showWallet();
  });
  remove.classList.add('is-danger');
  addPlate(section, 'Keep wallet', dialog.showWallet, true);
}

function showLocked(dialog, secret, address) {
  const section = openPane('Your wallet', 'Connect this local wallet to continue.');
  addAddressBox(section, address);
  addPlate(section, 'Connect wallet', () => dialog.connect(secret));
  addPlate(section, 'Show backup', () => showBackup(secret, dialog.showWallet), true);
  addPlate(section, 'Remove from this device', () => confirmRemoval(dialog), true).classList.add('is-danger');
  addCloseLink(dialog);
}

function showProfile(dialog, address) {
  const { page } = dialog;
  const content = openPane('Profile', '').parentElement;
  const visit = async (section) => {
    await dialog.ensureCurrent();
    await invokeShell('wallet_visit', { section });
  };
  mountProfile(content, {
    address,
    connected: true,
    status: 'loading',
    cash: {},
    portfolio: {},
    fundSteps: FUND_STEPS,
    actions: {
      fund: () => showFund(address, dialog.showWallet),
      transfer: () => showTransfer(dialog, address),
      copyAddress: () => navigator.clipboard.writeText(address),
      // The profile is drawn without the stored secret; its backup reads it.
      backup: async () => {
        const secret = await page.vault.readStoredSecret();
        if (secret === null) {
          await dialog.showWallet();
          return;
        }
        showBackup(secret, dialog.showWallet);
      },
      remove: () => confirmRemoval(dialog),
      lock: async () => {
        await dialog.ensureCurrent();
        await page.lock();
        dialog.cancel();
      },
      close: () => dialog.cancel(),
      openHoldings: () => visit('inventory'),
      editProfile: () => visit('profile'),
    },
  }, { ensureCurrent: dialog.ensureCurrent, fetchApprovals: () => fetchApprovals(invokeShell) });
}

// The wallet dialog: whatever the device holds decides the first view; it resolves only with an
// address the user connected in it.
export function openWalletDialog(page) {
  const epoch = page.knownEpoch;
  return runModal((resolve, reject, isOpen) => {
    const dialog = {
      page,
      cancel: () => reject(cancelledError()),
      // The market page this dialog serves is still the current one, and the dialog still open.
      async ensureCurrent() {
        const context = await page.refreshContext();
        if (!context.active || context.epoch !== epoch || !isOpen()) {
          throw cancelledError();
        }
      },
      async connect(secret) {
        await dialog.ensureCurrent();
        resolve(await page.unlockAccount(secret));
      },
      async showWallet() {
        try {
          // A connected wallet's account is at hand: its profile shows at once, without reading
          // and deriving the stored secret, and its actions check the market page before they act.
          if (page.walletConnected && page.unlockedAccount !== null) {
            showProfile(dialog, page.unlockedAccount.address);
            return;
          }
          const secret = await page.vault.readStoredSecret();
          await dialog.ensureCurrent();
          if (secret === null) {
            showCreateOrImport(dialog);
            return;
          }
          showLocked(dialog, secret, page.vault.accountFromSecret(secret).address);
        } catch (error) {
          showError(error);
        }
      },
    };
    dialog.showWallet();
  }, WALLET_DIALOG_LIMIT_MS);
}
