// The market page's chain reads in the real program: they travel through the bridge, the broker
// and the wallet page to the local chain's HTTPS front, and the page gets what anvil answers.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startChain } from "../fixtures/chain/chain.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { buildDir, makeUser, programPath, startProgram } from "./lib/program.mjs";

const skip = process.env.KIVO_BUILD && existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;

// Reverts with Error("nope") (see tests/web/wallet/forwarding.test.mjs).
const REVERTS =
  "0x6064600c60003960646000fd08c379a0" +
  (0x20).toString(16).padStart(64, "0") +
  (4).toString(16).padStart(64, "0") +
  Buffer.from("nope").toString("hex").padEnd(64, "0");
const REVERTING_CONTRACT = "0xc0de000000000000000000000000000000000002";

// The demo market page runs `steps` in the program of a new user; gives the page's report.
async function runMarketPlan(t, steps, waitMs) {
  const keys = join(buildDir, "test-keys");
  const market = await startMarketServer({ tls: { certPath: join(keys, "tls.crt"), keyPath: join(keys, "tls.key") } });
  t.after(() => market.close());
  market.setPlan("/market", { steps });
  const user = makeUser();
  t.after(() => user.remove());
  const program = startProgram(user);
  t.after(() => program.stop());
  try {
    return await market.waitForReport("/market", waitMs);
  } catch (error) {
    assert.fail(`${error.message}; the program wrote:\n${program.stderr()}`);
  }
}

test("the demo market reads the chain through kivoNative.provider and gets anvil's answers", { skip }, async (t) => {
  const chain = await startChain({ buildDir });
  t.after(() => chain.stop());
  await chain.rpc("anvil_setCode", [REVERTING_CONTRACT, REVERTS]);
  await chain.rpc("evm_mine");
  const funded = chain.accounts[1].address;
  const steps = [
    { do: "request", method: "eth_blockNumber", params: [] },
    { do: "request", method: "eth_getBalance", params: [funded, "latest"] },
    { do: "request", method: "eth_call", params: [{ to: REVERTING_CONTRACT }, "latest"] },
  ];
  const report = await runMarketPlan(t, steps, 180_000);
  const [blockNumber, balance, reverted] = report.results;
  assert.deepEqual(blockNumber, { step: steps[0], value: await chain.rpc("eth_blockNumber") });
  assert.equal(blockNumber.value, "0x1");
  assert.deepEqual(balance, { step: steps[1], value: await chain.rpc("eth_getBalance", [funded, "latest"]) });
  const direct = await chain.rpc("eth_call", steps[2].params).catch((error) => error);
  assert.deepEqual(reverted.error, { isError: true, code: direct.code, message: direct.message });
});

test("an endpoint error too large for the shell still answers the market page, cut short with its code", { skip }, async (t) => {
  const chain = await startChain({ buildDir, faults: true });
  t.after(() => chain.stop());
  // 1.06 MB: more than the shell carries in one wallet_result.
  chain.faults.fault("eth_call", "error", { message: `reverted: ${"x".repeat(1_060_000)}` });
  const steps = [
    { do: "request", method: "eth_call", params: [{ to: REVERTING_CONTRACT }, "latest"] },
    { do: "request", method: "eth_blockNumber", params: [] },
  ];
  // Longer than the broker's 180 s, so that a request left to its time limit shows as its cancel
  // error rather than as no report.
  const report = await runMarketPlan(t, steps, 240_000);
  const [failed, next] = report.results;
  assert.deepEqual(failed.error, { isError: true, code: -32000, message: `reverted: ${"x".repeat(990)}…` });
  assert.deepEqual(next, { step: steps[1], value: await chain.rpc("eth_blockNumber") });
});
