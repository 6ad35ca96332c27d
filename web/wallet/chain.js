import { createPublicClient, defineChain } from 'viem';
import { jsonRpcTransport } from './rpc-transport.js';

// The host of the chain's JSON-RPC endpoint is a build setting that the build writes into the
// bundle (KIVO_RPC_HOST, see web/CMakeLists.txt).
const RPC_URL = `https://${KIVO_RPC_HOST}/`;

// Chain reads of the page: 15 s per HTTP request, at most one retry, one call per request.
export const RPC_TRANSPORT_OPTIONS = Object.freeze({ retryCount: 1, timeout: 15_000 });

export const walletChain = defineChain({
  id: 4663,
  name: 'Robinhood Chain',
  nativeCurrency: { name: 'Ether', symbol: 'ETH', decimals: 18 },
  rpcUrls: { default: { http: [RPC_URL] } },
});

export function createChainClient(chain) {
  return createPublicClient({ chain, transport: jsonRpcTransport(chain.rpcUrls.default.http[0], RPC_TRANSPORT_OPTIONS) });
}

// The one client for the page's own reads (profile sheet, trade guard).
export const sharedPublicClient = createChainClient(walletChain);
