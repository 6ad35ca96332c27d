import { sharedPublicClient } from './chain.js';
import { cancelledError, failureRecord } from './errors.js';
import { WalletRequestHandler } from './request-handler.js';
import { invokeShell } from './shell.js';
import { createTradeGuard } from './trade-guard.js';
import { WalletVault } from './vault.js';

/**
 * The wallet page: its state, its start-up and the handling of every channel message.
 *   chains    the chain definitions the request handler serves ([walletChain])
 *   dialogs   { openWalletDialog(page), ApprovalDialog(reviewRequest, page), showUnavailablePane(),
 *               closeOpenDialog(error) }
 *   invoke, vault, createChannel, tradeGuard, handlerOptions  the page's platform, for tests
 * The trade guard has two places in the page: it fetches the contract approvals once at start-up,
 * and before an "eth_sendTransaction" of an unlocked wallet it may refuse the transaction and
 * choose its review step (undefined keeps the review dialog).
 */
export function createWalletPage({
  chains,
  dialogs,
  invoke = invokeShell,
  vault = new WalletVault(),
  createChannel = () => new window.__kivoShell.Channel(),
  tradeGuard = createTradeGuard({ client: sharedPublicClient }),
  handlerOptions,
}) {
  let knownEpoch;
  let pageActive = true;
  let unlockedAccount = null;
  let walletConnected = false;

  const closeOpenDialog = () => dialogs.closeOpenDialog(cancelledError());

  async function refreshContext() {
    const context = await invoke('wallet_context');
    if (context.epoch !== knownEpoch) {
      knownEpoch = context.epoch;
      closeOpenDialog();
    }
    pageActive = context.active;
    return context;
  }

  async function reportConnection() {
    await invoke('wallet_session', { address: unlockedAccount?.address ?? null, connected: walletConnected });
  }

  async function restoreConnection() {
    walletConnected = await vault.readConnectedFlag();
    if (walletConnected) {
      const secret = await vault.readStoredSecret();
      unlockedAccount = secret === null ? null : vault.accountFromSecret(secret);
    }
    if (unlockedAccount === null) {
      walletConnected = false;
    }
    await reportConnection();
  }

  // The restored connection every request waits for. Its first read may wait for the user to
  // unlock the credential store, longer than the native side waits for the page to register, so it
  // runs beside the registration; one that failed (the unlock was refused) is tried again by the
  // next request, which would otherwise fail for good.
  let restoring = null;
  function connectionRestored() {
    restoring ??= restoreConnection().catch((error) => {
      restoring = null;
      throw error;
    });
    return restoring;
  }

  async function unlockAccount(secret) {
    unlockedAccount = vault.accountFromSecret(secret);
    walletConnected = true;
    await vault.writeConnectedFlag(true);
    await reportConnection();
    return unlockedAccount.address;
  }

  // Disconnects the market page from the wallet; the stored secret stays.
  async function lock() {
    walletConnected = false;
    unlockedAccount = null;
    await vault.writeConnectedFlag(false);
    await reportConnection();
  }

  // After the stored secret was removed (the removal already cleared the connected flag).
  async function forgetAccount() {
    unlockedAccount = null;
    walletConnected = false;
    await reportConnection();
  }

  const handler = new WalletRequestHandler(
    chains,
    {
      account: async () => {
        await refreshContext();
        return walletConnected ? unlockedAccount : null;
      },
      connect: () => dialogs.openWalletDialog(page),
      review: (reviewRequest) => dialogs.ApprovalDialog(reviewRequest, page),
      active: () => pageActive,
      revision: () => knownEpoch,
      changed: () => {},
    },
    handlerOptions,
  );

  async function answer({ epoch, method, params }) {
    // A chain read goes out beside the context check instead of after it, so the check's round
    // trip is not added to every read; its answer counts only once the check has passed.
    const read = handler.startRead(method, params);
    read?.catch(() => {});
    await connectionRestored();
    const context = await refreshContext();
    if (context.epoch !== epoch || !context.active) {
      throw cancelledError();
    }
    if (method === 'kivo_openWallet') {
      return dialogs.openWalletDialog(page);
    }
    if (method === 'kivo_disconnect') {
      await lock();
      return null;
    }
    let review;
    if (method === 'eth_sendTransaction' && unlockedAccount !== null) {
      review = await tradeGuard.screenTransaction({
        params,
        account: unlockedAccount,
        invoke,
        epoch,
        refreshContext,
        currentAccount: () => unlockedAccount,
        showReview: (reviewRequest) => dialogs.ApprovalDialog(reviewRequest, page),
      });
    }
    return handler.request({ method, params, review, read });
  }

  // A failure answer that the shell refuses (one too large for its argument limit) is followed by
  // the record of that refusal, which is small, so that no request waits out its time limit for an
  // answer that could never be carried. Resolves with whether an answer went through.
  async function sendFailure(id, epoch, failure) {
    const send = (record) => invoke('wallet_result', { id, epoch, result: null, failure: record });
    try {
      await send(failure);
      return true;
    } catch (refusal) {
      const replacement = failureRecord(refusal);
      if (replacement.code === failure.code && replacement.message === failure.message) {
        return false;
      }
      return send(replacement).then(
        () => true,
        () => false,
      );
    }
  }

  // Every request is answered once and then reported finished, whatever happened before.
  async function serve(message) {
    const { id, epoch } = message;
    let answerFailed = false;
    try {
      const result = await answer(message);
      await invoke('wallet_result', { id, epoch, result: result ?? null, failure: null });
    } catch (thrown) {
      answerFailed = !(await sendFailure(id, epoch, failureRecord(thrown)));
    }
    try {
      await invoke('wallet_finished', { id });
    } catch {
      answerFailed = true;
    }
    if (answerFailed) {
      closeOpenDialog();
    }
  }

  // Messages are taken at once, each request running on its own, so a request waiting in a dialog
  // never holds up the next message. The returned promise settles when the message is served.
  function handleMessage(message) {
    knownEpoch = message.epoch;
    if (message.method === 'cancel') {
      closeOpenDialog();
      return Promise.resolve();
    }
    return serve(message);
  }

  const channel = createChannel();
  channel.onmessage = handleMessage;

  // Steps after the dialog handlers and the objects above exist. Resolves with whether the page
  // became ready; a page that could not reach the native side shows why and registers no channel.
  async function start() {
    // Started first and never awaited: its answer and its failure are both dropped.
    new Promise((resolve) => resolve(tradeGuard.fetchApprovals(invoke))).catch(() => {});
    try {
      knownEpoch = (await invoke('wallet_context')).epoch;
      connectionRestored().catch(() => {});
      await invoke('wallet_ready', { channel });
      return true;
    } catch {
      dialogs.showUnavailablePane();
      await invoke('wallet_visible', { visible: true }).catch(() => {});
      return false;
    }
  }

  const page = {
    get knownEpoch() {
      return knownEpoch;
    },
    get pageActive() {
      return pageActive;
    },
    get unlockedAccount() {
      return unlockedAccount;
    },
    get walletConnected() {
      return walletConnected;
    },
    vault,
    handler,
    invoke,
    start,
    handleMessage,
    restoreConnection,
    reportConnection,
    refreshContext,
    unlockAccount,
    lock,
    forgetAccount,
  };
  return page;
}
