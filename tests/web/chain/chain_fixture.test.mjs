// The local chain fixture: chain 4663 with funded test accounts, reachable through the HTTPS front
// with the fixture certificate, and a fresh chain for each start.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import https from "node:https";
import { after, before, test } from "node:test";
import { chainId, rpcUrl, startChain } from "../../fixtures/chain/chain.mjs";

function postThroughFront(chain, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      chain.url,
      { method: "POST", ca: readFileSync(chain.certificatePath),
        headers: { "content-type": "application/json", ...headers } },
      (response) => {
        let text = "";
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, text }));
      },
    );
    request.on("error", reject);
    request.end(JSON.stringify(body));
  });
}

let chain;
before(async () => {
  chain = await startChain();
});
after(() => chain?.stop());

test("the front serves chain 4663 on the RPC host's fixture address with the fixture certificate", async () => {
  assert.equal(chain.url, rpcUrl);
  const answer = await postThroughFront(
    chain, { jsonrpc: "2.0", id: 7, method: "eth_chainId", params: [] }, { origin: "https://page.invalid" });
  assert.equal(answer.status, 200);
  assert.deepEqual(JSON.parse(answer.text), { jsonrpc: "2.0", id: 7, result: "0x1237" });
  // A page on another origin may read the answer.
  assert.ok(answer.headers["access-control-allow-origin"]);
  assert.equal(Number(await chain.rpc("eth_chainId")), chainId);
});

test("the test accounts are the mnemonic's, funded, and snapshots undo a transfer", async () => {
  const [first, second] = chain.accounts;
  assert.equal(first.address, "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266");
  assert.match(first.privateKey, /^0x[0-9a-f]{64}$/);
  assert.equal(BigInt(await chain.rpc("eth_getBalance", [second.address, "latest"])), 10_000n * 10n ** 18n);

  const snapshot = await chain.snapshot();
  await chain.rpc("anvil_setBalance", [second.address, "0x1"]);
  assert.equal(await chain.rpc("eth_getBalance", [second.address, "latest"]), "0x1");
  assert.equal(await chain.revert(snapshot), true);
  assert.equal(BigInt(await chain.rpc("eth_getBalance", [second.address, "latest"])), 10_000n * 10n ** 18n);
});

test("a revert or restore right after an automined send never leaves its block behind", async () => {
  // The block of a transaction sent just before a revert must not land on the reverted state; on a
  // loaded machine it did, a few times in a hundred.
  const { address } = chain.accounts[0];
  const send = () =>
    chain.rpc("eth_sendTransaction", [{ from: address, to: chain.accounts[1].address, value: "0x1" }]);
  for (let round = 0; round < 100; round++) {
    const snapshot = await chain.snapshot();
    await send();
    await (round % 2 ? chain.restore(snapshot) : chain.revert(snapshot));
    assert.equal(await chain.rpc("eth_getTransactionCount", [address, "latest"]), "0x0", `round ${round}`);
  }
});

test("a chain without the front starts fresh beside the one holding the address", async () => {
  await chain.rpc("evm_mine");
  const other = await startChain({ front: false });
  try {
    assert.match(other.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    assert.equal(await other.rpc("eth_blockNumber"), "0x0");
    assert.notEqual(await chain.rpc("eth_blockNumber"), "0x0");
  } finally {
    await other.stop();
  }
});

test("anvil's errors come back as errors with the node's code", async () => {
  await assert.rejects(chain.rpc("no_such_method"), (error) => error.code === -32601);
});
