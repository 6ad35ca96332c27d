import { createChainClient } from './chain.js';
import { endpointError, inactivePageError, providerError, staleRequestError } from './errors.js';
import { runSigningMethod as defaultRunSigningMethod } from './signing.js';
import { isPlainObject, requireQuantity } from './validators.js';

// Calls that only read the chain; the endpoint answers them as they are.
export const readOnlyMethods = Object.freeze([
  'eth_blockNumber',
  'eth_getBalance',
  'eth_getCode',
  'eth_getTransactionCount',
  'eth_getTransactionByHash',
  'eth_getTransactionReceipt',
  'eth_getBlockByNumber',
  'eth_getBlockByHash',
  'eth_call',
  'eth_estimateGas',
  'eth_gasPrice',
  'eth_maxPriorityFeePerGas',
  'eth_feeHistory',
  'eth_getLogs',
]);

export const signingMethods = Object.freeze([
  'personal_sign',
  'eth_signTypedData_v4',
  'eth_signTypedData',
  'eth_sendTransaction',
  'kivo_transactionSaved',
  'kivo_transactionJournal',
  'kivo_recoverTransaction',
]);

// A request still running this long after it came in acts on a page the user has moved on from.
export const STALE_REQUEST_MS = 120_000;

const READ_ONLY = new Set(readOnlyMethods);
const SIGNING = new Set(signingMethods);
const BUSY = 'Finish the current wallet request first.';

/**
 * Answers the market page's provider requests. `host` is the page's WalletHost:
 *   account()  the unlocked local account or null (after refreshing the page's context)
 *   connect()  the connected address, from the wallet dialog
 *   review(reviewRequest)  resolves on approval, rejects with the cancel error
 *   active(), revision()  whether the market page is active; the epoch the page knows
 *   changed(chainId)  the selected chain changed
 * `options` lets tests set the clock, the chain client and the signing bodies.
 */
export class WalletRequestHandler {
  #chains;
  #host;
  #now;
  #createClient;
  #runSigningMethod;
  #clients = new Map();
  #journalRead = null;

  constructor(
    chains,
    host,
    { now = Date.now, createClient = createChainClient, runSigningMethod = defaultRunSigningMethod } = {},
  ) {
    if (!Array.isArray(chains) || chains.length === 0) {
      throw new Error('No wallet chains configured.');
    }
    this.#chains = chains;
    this.#host = host;
    this.#now = now;
    this.#createClient = createClient;
    this.#runSigningMethod = runSigningMethod;
    this.chainId = chains[0].id;
    this.signing = false;
  }

  get journalRead() {
    return this.#journalRead;
  }

  // Sends a chain read at once, before the page's state has been checked, and gives its answer to
  // come; null for every other method. A read changes nothing, so a request refused after it has
  // gone out loses nothing; `request` then answers with it.
  startRead(method, params = []) {
    return READ_ONLY.has(method) ? this.#forward(method, params) : null;
  }

  // `review` stands in for the host's review step for this one request; `read` is the answer of
  // its startRead.
  async request({ method, params = [], review, read } = {}) {
    if (!this.#host.active()) {
      throw inactivePageError();
    }
    const revision = this.#host.revision();
    const deadline = this.#now() + STALE_REQUEST_MS;
    const test = () => {
      if (
        !this.#host.active() ||
        this.#host.revision() !== revision ||
        (method !== 'eth_requestAccounts' && this.#now() > deadline)
      ) {
        throw staleRequestError();
      }
    };

    switch (method) {
      case 'eth_requestAccounts': {
        const address = await this.#host.connect();
        test();
        return [address];
      }
      case 'eth_accounts': {
        const account = await this.#host.account();
        test();
        return account ? [account.address] : [];
      }
      case 'eth_chainId':
        return `0x${this.chainId.toString(16)}`;
      case 'net_version':
        return String(this.chainId);
      case 'wallet_switchEthereumChain':
      case 'wallet_addEthereumChain':
        return this.#selectChain(params, test);
    }
    if (READ_ONLY.has(method)) {
      return read ?? this.#forward(method, params);
    }
    if (SIGNING.has(method)) {
      return this.#sign(method, params, review ?? ((request) => this.#host.review(request)), test);
    }
    throw providerError(4200, `Unsupported wallet method: ${method}`);
  }

  get #selectedChain() {
    return this.#chains.find((chain) => chain.id === this.chainId);
  }

  async #waitForJournalRead(test) {
    while (this.#journalRead) {
      await this.#journalRead;
      test();
    }
  }

  async #selectChain(params, test) {
    await this.#waitForJournalRead(test);
    if (this.signing) {
      throw new Error(BUSY);
    }
    const [parameter] = Array.isArray(params) ? params : [];
    if (!isPlainObject(parameter)) {
      throw new Error('Invalid chain.');
    }
    const wanted = requireQuantity(parameter.chainId);
    const chain = this.#chains.find((candidate) => BigInt(candidate.id) === wanted);
    if (!chain) {
      throw providerError(4902, 'This network is not supported by kivo.stall.');
    }
    this.chainId = chain.id;
    this.#host.changed(chain.id);
    return null;
  }

  // One client per chain for the page's life: a client keeps no state between calls (the transport
  // holds only its settings), and building one with every action is most of a read's own work.
  #clientOf(chain) {
    let client = this.#clients.get(chain);
    if (!client) {
      client = this.#createClient(chain);
      this.#clients.set(chain, client);
    }
    return client;
  }

  async #forward(method, params) {
    const client = this.#clientOf(this.#selectedChain);
    try {
      return await client.request({ method, params });
    } catch (error) {
      throw endpointError(error);
    }
  }

  async #sign(method, params, review, test) {
    await this.#waitForJournalRead(test);
    if (this.signing) {
      throw providerError(-32002, BUSY);
    }
    this.signing = true;
    let finishJournalRead = null;
    if (method === 'kivo_transactionJournal') {
      this.#journalRead = new Promise((resolve) => (finishJournalRead = resolve));
    }
    try {
      const account = await this.#host.account();
      test();
      if (!account) {
        throw providerError(4100, 'Log in to your wallet first.');
      }
      return await this.#runSigningMethod({
        method,
        params,
        account,
        chain: this.#selectedChain,
        review,
        test,
        // After a review the body checks that neither the account nor the chain changed meanwhile.
        currentAccount: () => this.#host.account(),
        selectedChainId: () => this.chainId,
      });
    } finally {
      this.signing = false;
      if (finishJournalRead) {
        this.#journalRead = null;
        finishJournalRead();
      }
    }
  }
}
