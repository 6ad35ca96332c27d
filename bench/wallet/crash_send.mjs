// The long crash run: wallet processes killed at random points of their sends, 1,000 kills in all
// by default, against a fresh local chain. Prints the outcome and ends with status 1 when the
// chain or the journal shows a fault (a request mined twice or not at all, two different
// transactions of one request on the chain, a torn record).
//   node bench/wallet/crash_send.mjs [--kills 1000]
// It is an endurance run, not a timing: 1,000 kills take about an hour on a busy shared machine.
import { parseArgs } from 'node:util';
import { startChain } from '../../tests/fixtures/chain/chain.mjs';
import { startFaultFront } from '../../tests/fixtures/chain/fault-front.mjs';
import { runCrashSends } from '../../tests/web/wallet/fixtures/crash-send-driver.mjs';

const { values } = parseArgs({ options: { kills: { type: 'string', default: '1000' } } });
const kills = Number(values.kills);

const chain = await startChain({ front: false });
const front = await startFaultFront(chain.anvilUrl);
try {
  const started = performance.now();
  const outcome = await runCrashSends({
    chain,
    front,
    account: chain.accounts[0],
    recipient: chain.accounts[1].address,
    kills,
  });
  process.stdout.write(
    [
      `requests answered   ${outcome.answers.length}`,
      `wallet lives        ${outcome.lives} (killed: ${outcome.killed.timed} at random points, ${outcome.killed.atRecord} at the record write, ${outcome.killed.atBroadcast} at the broadcast)`,
      `raw sends / distinct transactions on the wire  ${outcome.rawSends} / ${outcome.broadcasts}`,
      `run time            ${((performance.now() - started) / 1000).toFixed(0)} s`,
      outcome.problems.length === 0 ? 'no faults' : `FAULTS:\n  ${outcome.problems.join('\n  ')}`,
      '',
    ].join('\n'),
  );
  process.exitCode = outcome.problems.length === 0 ? 0 : 1;
} finally {
  await front.stop();
  await chain.stop();
}
