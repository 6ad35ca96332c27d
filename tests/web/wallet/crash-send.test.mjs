// A wallet process killed at random points of a send, then started again with the same request
// until it answers: the chain ends up with one transaction per request and the journal whole.
// bench/wallet/crash_send.mjs runs the same driver for 1,000 kills.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { startFaultFront } from '../../fixtures/chain/fault-front.mjs';
import { runCrashSends } from './fixtures/crash-send-driver.mjs';

let chain;
let front;

before(async () => {
  chain = await startChain({ front: false });
  front = await startFaultFront(chain.anvilUrl);
});

after(async () => {
  await front?.stop();
  await chain?.stop();
});

test('sends killed at random points are settled once each', { timeout: 600_000 }, async () => {
  const outcome = await runCrashSends({
    chain,
    front,
    account: chain.accounts[3],
    recipient: chain.accounts[4].address,
    kills: 8,
    killsPerRequest: 4,
  });
  assert.deepEqual(outcome.problems, []);
  assert.ok(outcome.answers.length >= 2);
});
