// Wallet requests of the market page that the program answers after its UI process has been idle for
// more than ten seconds, the way a user who reads a dialog for a while makes them, in the real
// program against the demo market and the local chain:
//   send      "Send 0.01 ETH" on the market's index page, the review left open, then "Approve";
//   profile   kivoNative.openWallet(), the profile sheet left open, then Escape (the request ends
//             with 4001), a click on the market page and history.back().
// The engine drops the JavaScript context that its script messages arrive in after ten idle seconds
// and makes a new one; an answer that held on to the old one ended it beside the new one and
// corrupted the UI process's heap, which crashed it some seconds later.
//
// tests/desktop/idle_replies.test.mjs makes a few rounds, bench/wallet/idle_replies_soak.mjs many.
import webdriver from "selenium-webdriver";

import { startChain } from "../../fixtures/chain/chain.mjs";
import { startMarketServer } from "../../fixtures/market/server.mjs";
import { buildFiles, makeUser } from "./program.mjs";
import { approveReview, ask, holdWalletStorage, importTestPhrase, reviewShown, testAddress } from "./wallet_driver.mjs";
import { startDrivenProgram } from "./webdriver.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Longer than the engine keeps an idle context.
export const defaultIdleMs = [11_000, 14_000];

const statusOf = 'return document.getElementById("request-status").textContent;';

// Generous: a loaded machine draws the popover's panes seconds late.
async function untilTrue(session, script, what, timeoutMs = 120_000) {
  await session.driver.wait(async () => Boolean(await session.run(script)), timeoutMs, `timed out waiting for ${what}`);
}

// The wallet web view shows a pane with this button.
const paneWithButton = (label) => `
  return [...document.querySelectorAll("#content button")].some((button) => button.textContent.trim() === ${JSON.stringify(label)});`;

const patterns = {
  async send(session, idleMs) {
    await session.switchTo("market");
    await session.run('document.getElementById("request-status").textContent = "";');
    await session.click('//button[normalize-space(.)="Send 0.01 ETH"]');
    await session.switchTo("wallet");
    await untilTrue(session, paneWithButton("Approve"), "the review of the send");
    // Nothing touches the program meanwhile, so it is idle as a reading user leaves it.
    await sleep(idleMs);
    // After a crash the first review settles the send the crash interrupted; the next is this one's.
    await approveReview(session);
    let status = "";
    await session.driver.wait(async () => {
      if (await reviewShown(session)) await approveReview(session);
      await session.switchTo("market");
      status = await session.run(statusOf);
      return status !== "" && status !== "Waiting for the wallet…";
    }, 120_000, "the outcome of the send");
    if (!status.startsWith("Sent 0.01 ETH in 0x")) throw new Error(`the send ended with: ${status}`);
  },

  async profile(session, idleMs) {
    await session.switchTo("market");
    // A history entry for history.back() to return from, made within the page.
    await session.run('history.pushState({}, "", "/market?visit=profile");');
    await session.run(`
      window.__profile = null;
      kivoNative.openWallet().then((value) => (window.__profile = { value }),
                                   (error) => (window.__profile = { error: { code: error.code } }));`);
    await session.switchTo("wallet");
    await untilTrue(session, 'return document.getElementById("title").textContent === "Profile";', "the profile sheet");
    await sleep(idleMs);
    await session.driver.actions().sendKeys(webdriver.Key.ESCAPE).perform();
    await session.switchTo("market");
    await untilTrue(session, "return window.__profile !== null;", "the end of kivo_openWallet");
    const outcome = await session.run("return window.__profile;");
    if (outcome.error?.code !== 4001) throw new Error(`kivo_openWallet ended with ${JSON.stringify(outcome)}`);
    await session.click("//h1");
    await session.run("history.back();");
    await untilTrue(session, 'return location.search === "";', "the way back in the market page's history");
  },
};

export const patternNames = Object.keys(patterns);

// The chain, the demo market and a program of `build` (a test-profile build folder) with the test
// phrase imported and connected. `restartProgram()` starts a program anew (after a crash), `stop()`
// ends everything.
export async function startIdleReplyBed(build) {
  const files = buildFiles(build);
  const walletStorage = await holdWalletStorage();
  const chain = await startChain({ buildDir: files.buildDir });
  const market = await startMarketServer({ tls: files.fixtureTls });
  const user = makeUser();
  const bed = { session: null };
  const start = async () => {
    bed.session = await startDrivenProgram(user, { binary: files.programPath });
    await bed.session.switchTo("market", 60_000);
    await untilTrue(bed.session, "return typeof window.kivoNative === 'object';", "the market page's bridge");
  };
  // A program started again keeps the connected wallet; its wallet page is up once it answers.
  bed.restartProgram = async () => {
    await start();
    for (let attempt = 1; ; attempt++) {
      const accounts = await (await ask(bed.session, "eth_accounts", undefined, 120_000))();
      if (accounts.value?.[0] === testAddress) return;
      // On a busy machine a freshly started wallet page can miss the program's wait for it.
      if (attempt === 3) throw new Error(`eth_accounts answered ${JSON.stringify(accounts)} after a restart`);
    }
  };
  bed.stop = async () => {
    try {
      await bed.session?.stop();
    } finally {
      await market.close();
      await chain.stop();
      user.remove();
      walletStorage.release();
    }
  };
  try {
    await start();
    const accounts = await importTestPhrase(bed.session);
    if (accounts.value?.[0] !== testAddress) throw new Error(`the import answered ${JSON.stringify(accounts)}`);
  } catch (error) {
    await bed.stop().catch(() => {});
    throw error;
  }
  return bed;
}

// One round of the pattern with this name, idle for a time drawn from [min, max] ms.
export function runPattern(bed, name, [minMs, maxMs] = defaultIdleMs, random = Math.random) {
  return patterns[name](bed.session, minMs + random() * (maxMs - minMs));
}
