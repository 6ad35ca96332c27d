import { createTransport, HttpRequestError, RpcRequestError } from 'viem';
import { getHttpRpcClient } from 'viem/utils';

// viem's own HTTP transport takes the `result` of whatever object the endpoint answers with, so an
// answer meant for another request (misrouted on the way, or served from a cache) would pass as
// this one's. JSON-RPC 2.0 has every answer carry "jsonrpc": "2.0" and its request's id. This
// transport sends each call through viem's HTTP client (its time limit, size limit and status
// handling; one call per request) with an id of the page's own, and takes only an object answer
// that carries both. Any other answer fails the call as an HTTP failure does, and a read is
// retried as after one.

let lastId = 0;

const answersRequest = (answer, id) =>
  typeof answer === 'object' && answer !== null && !Array.isArray(answer) && answer.jsonrpc === '2.0' &&
  answer.id === id;

export function jsonRpcTransport(url, { retryCount, timeout }) {
  return () => {
    const client = getHttpRpcClient(url, { timeout });
    return createTransport(
      {
        key: 'http',
        name: 'HTTP JSON-RPC',
        type: 'http',
        retryCount,
        timeout,
        async request({ method, params }, options) {
          lastId += 1;
          const body = { jsonrpc: '2.0', id: lastId, method, params };
          const answer = await client.request({
            body,
            fetchOptions: options?.signal ? { signal: options.signal } : undefined,
          });
          if (!answersRequest(answer, body.id)) {
            throw new HttpRequestError({ body, details: 'The answer is not the answer to this request.', url });
          }
          if (answer.error) {
            throw new RpcRequestError({ body, error: answer.error, url });
          }
          return answer.result;
        },
      },
      { url },
    );
  };
}
