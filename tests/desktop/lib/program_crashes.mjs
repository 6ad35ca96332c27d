// Sends transfer requests from the demo market through the real program and kills the whole
// program (SIGKILL) at random points of the send: while it starts, at the review, just after the
// approval, while the recovery record is written, when the signed transaction is about to reach the
// chain, after the chain took it but before the answer came back, and while the market page
// acknowledges the answer. After each kill the program starts again as the same user (same data
// folders, same keyring) and the market page sends the same request, approving whatever review the
// wallet shows ("RECOVER TRANSACTION", "RETRY TRANSACTION", ...), until it is answered.
// Afterwards the run is inspected like the wallet page's own crash run: one mined transaction per
// answered request and nothing else, one transaction on the wire per request, every record whole.
//
// tests/desktop/crash_program.test.mjs makes a short run, bench/wallet/crash_program.mjs a long one.
import fs from "node:fs";
import path from "node:path";

import { startChain } from "../../fixtures/chain/chain.mjs";
import { startMarketServer } from "../../fixtures/market/server.mjs";
import { inspectCrashRun } from "../../web/wallet/fixtures/crash-send-driver.mjs";
import { startPrivateKeyring } from "./private_keyring.mjs";
import { buildDir, fixtureTls, makeUser } from "./program.mjs";
import { approveReview, importTestPhrase, reviewTitle, testAddress } from "./wallet_driver.mjs";
import { startDrivenProgram } from "./webdriver.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const notLoaded = "Wallet could not load. Reopen the app.";

// The reviews a resent request may meet; anything else the wallet shows is a fault of the run.
const expectedReviews = new Set([
  "CONFIRM TRANSACTION",
  "RECOVER TRANSACTION",
  "RETRY TRANSACTION",
  "START NEW TRANSACTION",
]);

// Where a life of the program is killed, with the share of kills each point gets.
const killPoints = [
  ["timed", 0.2], // after a random part of the time a whole send takes, wherever that falls
  ["review", 0.1], // the review is on the screen, not approved
  ["approved", 0.15], // up to 250 ms after the approval
  ["record", 0.15], // the moment the recovery folder changes: the record is being written
  ["beforeChain", 0.15], // the signed transaction reached the front; the chain never gets it
  ["afterChain", 0.15], // the chain took the transaction (mined, or left pending); no answer
  ["acknowledge", 0.1], // the market page has the hash and is acknowledging it
];

function drawKillPoint(random) {
  let draw = random();
  for (const [point, share] of killPoints) {
    if (draw < share) return point;
    draw -= share;
  }
  return killPoints.at(-1)[0];
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? null : sorted[Math.floor(sorted.length / 2)];
};

/**
 * Runs requests until `kills` lives of the program were killed, at most `killsPerRequest` for one
 * request, or until `minutes` have passed (no new request starts after that). `log` hears a line per
 * answered request. Answers the figures of the run and `problems`,
 * empty when the chain, the wire and the records are as they must be.
 */
export async function runProgramCrashes({
  kills,
  killsPerRequest = 4,
  minutes = Infinity,
  random = Math.random,
  log = () => {},
}) {
  const chain = await startChain({ buildDir, faults: true });
  const user = makeUser();
  let market = null;
  let keyring = null;
  const stopFixtures = async () => {
    await keyring?.stop();
    await market?.close();
    await chain.stop();
    user.remove();
  };
  try {
    market = await startMarketServer({ tls: fixtureTls });
    keyring = await startPrivateKeyring(user);
  } catch (error) {
    await stopFixtures();
    throw error;
  }
  const recoveryFolder = path.join(user.dataFolder, "recovery");
  fs.mkdirSync(recoveryFolder, { recursive: true });
  const front = chain.faults;
  // The test phrase's first account, the one the market page sends from.
  const account = { address: testAddress };
  const recipient = chain.accounts[1].address;

  const killed = Object.fromEntries(killPoints.map(([point]) => [point, 0]));
  let pendingKills = 0;
  let refusals = 0;
  const reviews = {};
  const problems = [];
  const answers = [];
  const startMs = [];
  const sendMs = [];
  const stopMs = [];
  let lives = 0;
  // The running program: its WebDriver session and its web views' WebDriver handles (looking a web
  // view up by its page takes a round trip per web view, too slow for polling). An attempt keeps the
  // life it started in, so nothing of a killed life can act on the next one.
  let life = null;
  let pendingOnChain = false;
  let asked = 0;

  async function startLife() {
    const started = performance.now();
    const session = await startDrivenProgram(user);
    life = { session, handles: {} };
    lives += 1;
    life.handles.market = await session.switchTo("market", 30_000);
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 30_000);
    startMs.push(performance.now() - started);
  }

  async function endLife() {
    const ending = life;
    life = null;
    const started = performance.now();
    await ending?.session.stop();
    stopMs.push(performance.now() - started);
  }

  // Starts a provider call in the market page, which posts its outcome to the demo market; answers
  // a function that gives the outcome once it came ({value} or {error}), else null.
  async function askMarket({ session, handles }, call) {
    const path = `/crash-outcome/${++asked}`;
    await session.driver.switchTo().window(handles.market);
    await session.run(`
      const post = (outcome) => fetch("/report", { method: "POST", body: JSON.stringify({ path: "${path}", outcome }) });
      ${call}.then((value) => post({ value }),
                   (error) => post({ error: { code: error.code, message: error.message } }));`);
    return () => market.reports.find((report) => report.path === path)?.outcome ?? null;
  }

  // The title of the review the popover shows, or null (also while there is no wallet web view).
  async function review({ session, handles }) {
    if (!handles.wallet) {
      try {
        handles.wallet = await session.handleOf("wallet", 0);
      } catch {
        return null;
      }
    }
    await session.driver.switchTo().window(handles.wallet);
    return reviewTitle(session);
  }

  // One send of the request in the running program. Answers {hash}, {error} or {killed: point};
  // with `point` the program is killed there if the send passes it.
  async function attempt(value, point) {
    const current = life;
    const pid = current.session.programPid;
    let fired = null;
    // Set once the attempt has its outcome: a kill ends the race at once, and the polling that lost
    // it must stop before its next WebDriver call.
    let over = false;
    let onKilled;
    const killedNow = new Promise((resolve) => (onKilled = resolve));
    const kill = () => {
      if (fired !== null) return;
      fired = point;
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
      onKilled({ killed: point });
    };
    const disarm = [];
    if (point === "record") {
      const watcher = fs.watch(recoveryFolder, kill);
      disarm.push(() => watcher.close());
    }
    if (point === "beforeChain" || point === "afterChain") {
      // The front holds the raw transaction; with "afterChain" the chain takes it first.
      front.fault("eth_sendRawTransaction", "hang", { once: true });
      front.onCall = async ({ method, params }) => {
        if (method !== "eth_sendRawTransaction") return;
        front.onCall = null;
        if (point === "afterChain") {
          try {
            if (random() < 0.5) {
              await chain.rpc("evm_setAutomine", [false]);
              pendingOnChain = true;
              pendingKills += 1;
            }
            await chain.rpc("eth_sendRawTransaction", params);
          } catch (error) {
            problems.push(`request of ${value} wei: the chain refused its transaction: ${error.message}`);
          }
        }
        kill();
      };
      disarm.push(() => {
        front.onCall = null;
        front.clear();
      });
    }

    const drive = async () => {
      const started = performance.now();
      if (point === "timed") {
        const timer = setTimeout(kill, random() * (median(sendMs) ?? 4000));
        disarm.push(() => clearTimeout(timer));
      }
      const outcome = await askMarket(
        current,
        `kivoNative.provider.request({ method: "eth_sendTransaction", params: [{ from: "${account.address}",
           to: "${recipient}", value: "0x${value.toString(16)}" }] })`,
      );
      let confirmed = false;
      const deadline = Date.now() + 150_000;
      for (;;) {
        if (over) return { over: true };
        const answer = outcome();
        if (answer !== null) {
          if (confirmed && answer.value) sendMs.push(performance.now() - started);
          return answer.value ? { hash: answer.value } : { error: answer.error };
        }
        const title = await review(current);
        if (over) return { over: true };
        if (title !== null) {
          if (point === "review") {
            kill();
            return killedNow;
          }
          reviews[title] = (reviews[title] ?? 0) + 1;
          if (!expectedReviews.has(title)) problems.push(`request of ${value} wei: the wallet showed ${title}`);
          await approveReview(current.session, title);
          confirmed ||= title === "CONFIRM TRANSACTION";
          if (point === "approved") {
            const timer = setTimeout(kill, random() * 250);
            disarm.push(() => clearTimeout(timer));
          }
        }
        if (Date.now() > deadline) return { hang: true };
        await sleep(50);
      }
    };

    try {
      return await Promise.race([killedNow, drive()]);
    } catch (error) {
      // A kill breaks the WebDriver calls under way.
      if (fired !== null) return { killed: fired };
      throw error;
    } finally {
      over = true;
      for (const undo of disarm) undo();
    }
  }

  // The market page saves the hash and tells the wallet; with `kill` the program dies meanwhile.
  async function acknowledge(hash, kill) {
    const pid = life.session.programPid;
    const saved = await askMarket(
      life,
      `kivoNative.transactionSaved({ hash: "${hash}", account: "${account.address}", chainId: "0x1237" })`,
    );
    if (kill) {
      await sleep(random() * 150);
      process.kill(pid, "SIGKILL");
      return;
    }
    const deadline = Date.now() + 60_000;
    while (saved() === null && Date.now() < deadline) await sleep(50);
    const outcome = saved();
    if (outcome?.value !== null) {
      problems.push(`the acknowledgement of ${hash} answered ${JSON.stringify(outcome)}`);
    }
  }

  const totalKills = () => Object.values(killed).reduce((sum, count) => sum + count, 0);

  const runStarted = performance.now();
  try {
    await startLife();
    const accounts = await importTestPhrase(life.session);
    if (accounts.value?.[0] !== testAddress) throw new Error(`the import answered ${JSON.stringify(accounts)}`);

    const until = performance.now() + minutes * 60_000;
    for (let request = 0; totalKills() < kills && performance.now() < until; request += 1) {
      const value = BigInt(1_000 + request);
      let toKill = Math.min(killsPerRequest, kills - totalKills());
      let answered = null;
      let tries = 0;
      while (answered === null) {
        tries += 1;
        if (life === null) await startLife();
        const point = toKill > 0 ? drawKillPoint(random) : null;
        const outcome = await attempt(value, point === "acknowledge" ? null : point);
        if (outcome.killed) {
          killed[outcome.killed] += 1;
          toKill -= 1;
          await endLife();
          continue;
        }
        if (outcome.hang) {
          problems.push(`request of ${value} wei: no answer within 150 s`);
          await endLife();
          continue;
        }
        if (outcome.error) {
          // On a busy machine a freshly started wallet page can miss the program's 15 s wait for it:
          // a refusal the market page sends again, as after a crash.
          if (outcome.error.message === notLoaded) refusals += 1;
          else problems.push(`request of ${value} wei answered ${outcome.error.code} ${outcome.error.message}`);
          if (tries > 12) throw new Error(`request of ${value} wei is never answered`);
          continue;
        }
        answered = outcome.hash;
        answers.push({ value, hash: answered });
        if (pendingOnChain) {
          await chain.rpc("evm_mine");
          await chain.rpc("evm_setAutomine", [true]);
          pendingOnChain = false;
        }
        if (point === "acknowledge") {
          await acknowledge(answered, true);
          killed.acknowledge += 1;
          await endLife();
        } else {
          await acknowledge(answered, false);
        }
      }
      log(`request ${request + 1} of ${value} wei answered ${answered} after ${tries} sends; ${totalKills()} kills so far`);
    }
    // A kill while the last answer was acknowledged leaves no life running to end here.
    const lastLifeKilled = life === null;
    await endLife();
    if (pendingOnChain) await chain.rpc("evm_setAutomine", [true]);
    const inspected = await inspectCrashRun({ chain, front, account, folder: recoveryFolder, answers });
    const temporaries = fs.readdirSync(recoveryFolder).filter((name) => name.startsWith(".tmp")).length;
    return {
      answers,
      lives,
      lastLifeKilled,
      killed,
      pendingKills,
      refusals,
      reviews,
      temporaries,
      medianStartMs: median(startMs),
      medianStopMs: median(stopMs),
      medianSendMs: median(sendMs),
      runMs: performance.now() - runStarted,
      ...inspected,
      problems: [...problems, ...inspected.problems],
    };
  } finally {
    await endLife().catch(() => {});
    await stopFixtures();
  }
}
