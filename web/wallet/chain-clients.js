import { createPublicClient } from 'viem';
import { jsonRpcTransport } from './rpc-transport.js';

// Chain reads may be retried once: they change nothing. A broadcast never is, because a retry of a
// call whose answer was lost cannot be told apart from a second send; its longer limit gives a slow
// node the time to take the transaction.
export const READ_TIMEOUT_MS = 15_000;
export const BROADCAST_TIMEOUT_MS = 30_000;

function clientOf(chain, { retryCount, timeout }) {
  return createPublicClient({
    chain,
    transport: jsonRpcTransport(chain.rpcUrls.default.http[0], { retryCount, timeout }),
  });
}

// The clients a signing request talks to the chain with. The broadcast limit is a parameter only
// so that tests can see it expire without waiting half a minute.
export function chainClients(chain, { broadcastTimeoutMs = BROADCAST_TIMEOUT_MS } = {}) {
  return {
    read: clientOf(chain, { retryCount: 1, timeout: READ_TIMEOUT_MS }),
    broadcast: clientOf(chain, { retryCount: 0, timeout: broadcastTimeoutMs }),
  };
}
