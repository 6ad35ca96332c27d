// A keyring that is locked when the program starts, as it is on a desktop that locks it after a
// while: the wallet page's first read shows the system's unlock prompt (gcr's prompter, on a
// display of the test's own under openbox, so the prompt takes the focus from the market window as
// it does for a user). The first request waits for the user through the prompt, longer than the
// program waits for its wallet page to register, and is answered once the keyring is unlocked; a
// dismissed prompt answers it with the storage error instead.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, afterEach, before, test } from "node:test";
import { promisify } from "node:util";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { startManagedDisplay } from "./lib/managed_display.mjs";
import { keyringPassword, startPrivateKeyring } from "./lib/private_keyring.mjs";
import { buildDir, fixtureTls, identifier, makeUser, waitFor } from "./lib/program.mjs";
import { ask, plate, pressClosing, testAddress, testPhrase } from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const typeTool = `${buildDir}/tests/desktop/kivo_x_type`;
const prompt = "Unlock Login Keyring";
// Longer than the program's 15 s wait for its wallet page.
const userThinksMs = 16_000;

let screen;
let market;
let user;
let keyring;
let session;

// Stores what an earlier run left: the test phrase, not connected.
async function storeWallet() {
  const entries = [
    ["kivostall.wallet.v1", JSON.stringify({ kind: "mnemonic", value: testPhrase })],
    ["kivostall.wallet.active.v1", "0"],
  ];
  for (const [key, value] of entries) {
    const stored = run("secret-tool", ["store", `--label=${key}`, "service", identifier, "username", key,
                                       "target", `${key}.${identifier}`], { env: user.env });
    stored.child.stdin.end(value);
    await stored;
  }
}

before(async () => {
  market = await startMarketServer({ tls: fixtureTls });
  screen = await startManagedDisplay();
  user = makeUser();
  user.env.DISPLAY = screen.display;
  keyring = await startPrivateKeyring(user, { prompter: true });
  await storeWallet();
});

// The program of each test has ended in afterEach.
after(async () => {
  await keyring?.stop();
  user?.remove();
  await screen?.stop();
  await market?.close();
});

afterEach(async () => {
  await session?.stop();
  session = null;
});

// The program started on the locked keyring; the market page asks for the accounts.
async function askOnLockedKeyring() {
  await keyring.lock();
  assert.equal(await keyring.locked(), true);
  session = await startDrivenProgram(user);
  await session.switchTo("market");
  await waitFor(() => session.run("return typeof window.kivoNative === 'object';"), "the market page's bridge", 60_000);
  const accounts = await ask(session, "eth_requestAccounts");
  // The prompt comes with the wallet page's first read, once the page has loaded: on a busy machine
  // under sanitizers, many seconds after the request.
  await waitFor(() => screen.window("find", prompt), "the unlock prompt", 60_000);
  return accounts;
}

// The user at the prompt: it has the focus (on a busy machine a window shown late may have taken it
// meanwhile), then the keys.
async function answerPrompt(...keys) {
  assert.equal(await screen.window("activate", prompt), true);
  await run(typeTool, keys, { env: { ...process.env, DISPLAY: screen.display } });
}

test("the first connect waits through the unlock prompt and goes on once the keyring opens", async () => {
  const accounts = await askOnLockedKeyring();
  await sleep(userThinksMs);
  await answerPrompt("text", keyringPassword);
  await waitFor(async () => !(await keyring.locked()), "the keyring to open", 60_000);
  // The stored wallet, now readable, offers its connection.
  await session.switchTo("wallet");
  await pressClosing(session, plate("Connect wallet"));
  assert.deepEqual(await accounts(), { value: [testAddress] });
});

test("a dismissed unlock prompt answers the request with the storage error", async () => {
  const accounts = await askOnLockedKeyring();
  await answerPrompt("key", "Escape");
  assert.deepEqual(await accounts(), {
    error: { code: -32602, message: "The local wallet could not complete this request." },
  });
  assert.equal(await keyring.locked(), true);
});
