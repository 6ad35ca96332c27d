// Signing end to end in the real program: the demo market asks for a message signature, typed data
// and a transfer through kivoNative.provider, the test reads and approves each review in the popover
// through WebDriver, and what reaches the market page is checked against viem, eth-sig-util and the
// local anvil chain. The transfer's recovery record is read from the program's recovery folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { SignTypedDataVersion, recoverTypedSignature } from "@metamask/eth-sig-util";
import { createPublicClient, formatEther, http, keccak256, parseEther, stringToHex, toHex, verifyMessage } from "viem";

import { startChain } from "../fixtures/chain/chain.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { MAIL_EXAMPLE } from "../web/wallet/fixtures/typed-data-samples.mjs";
import { buildDir, fixtureTls, makeUser, programPath } from "./lib/program.mjs";
import {
  ask as askIn, captureScreen, holdWalletStorage, importTestPhrase, paneTitle, plate, pressClosing, readReview,
  testAddress,
} from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/wallet-signing-desktop");
const cancelled = { error: { code: 4001, message: "Wallet request cancelled." } };

const skip = !fs.existsSync(programPath) ? `the desktop program is not built (${programPath})` : false;

// A step that hangs fails its test instead of the whole file.
const timeout = 300_000;

describe("signing from the market page in the program", { skip }, () => {
  let chain;
  let market;
  let user;
  let session;
  let walletStorage;
  let reader;

  before(async () => {
    // Before any fixture address, like the other tests that use the session's wallet storage.
    walletStorage = await holdWalletStorage();
    fs.mkdirSync(artifacts, { recursive: true });
    // The chain's front before the market's host, in the order the other desktop tests take them.
    chain = await startChain({ buildDir });
    reader = createPublicClient({ transport: http(chain.anvilUrl) });
    market = await startMarketServer({ tls: fixtureTls });
    user = makeUser();
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 30_000);
    assert.deepEqual(await importTestPhrase(session), { value: [testAddress] });
  });

  after(async () => {
    await session?.stop();
    await market?.close();
    await chain?.stop();
    user?.remove();
    walletStorage?.release();
  });

  const request = (method, params) =>
    askIn(session, method, `kivoNative.provider.request(${JSON.stringify({ method, params })})`);
  const approve = () => session.click('//main[@id="content"]//button[normalize-space(.)="Approve"]');
  const recordFile = () =>
    path.join(user.dataFolder, "recovery", `kivostall.broadcast.v1.4663.${testAddress.toLowerCase()}.json`);
  const storedRecord = () => (fs.existsSync(recordFile()) ? JSON.parse(fs.readFileSync(recordFile(), "utf8")) : null);

  test("personal_sign of a text with a line feed shows the text and its bytes; the signature verifies", { timeout }, async () => {
    const message = stringToHex("Sign in to kivo.stall\nNonce: 42");
    const signed = await request("personal_sign", [message, testAddress.toLowerCase()]);
    const review = await readReview(session, "SIGN MESSAGE");
    assert.deepEqual(review, {
      note: "Requested by 127.0.0.10",
      // The account as the request names it.
      rows: [["ACCOUNT", testAddress.toLowerCase()]],
      detail: `Sign in to kivo.stall\nNonce: 42\n\nRaw message bytes\n${message}`,
    });
    await captureScreen(path.join(artifacts, "sign-message.png"));
    await approve();
    const { value: signature } = await signed();
    assert.ok(await verifyMessage({ address: testAddress, message: { raw: message }, signature }));
  });

  test("eth_signTypedData_v4 gives a signature that eth-sig-util recovers to the account", { timeout }, async () => {
    const typedData = { ...MAIL_EXAMPLE, domain: { ...MAIL_EXAMPLE.domain, chainId: 4663 } };
    const signed = await request("eth_signTypedData_v4", [testAddress, JSON.stringify(typedData)]);
    const review = await readReview(session, "SIGN REQUEST");
    assert.deepEqual(review.rows, [["NETWORK", "Robinhood Chain"], ["ACCOUNT", testAddress], ["TYPE", "Mail"]]);
    assert.deepEqual(JSON.parse(review.detail).message, typedData.message);
    await approve();
    const { value: signature } = await signed();
    assert.equal(recoverTypedSignature({ data: typedData, signature, version: SignTypedDataVersion.V4 }),
                 testAddress.toLowerCase());
  });

  test("eth_sendTransaction is reviewed, mined with its value, and its record ends on acknowledgement", { timeout },
       async () => {
    const recipient = chain.accounts[1].address;
    const value = parseEther("1.25");
    const before_ = await reader.getBalance({ address: recipient });
    const sent = await request("eth_sendTransaction", [{ from: testAddress, to: recipient, value: toHex(value) }]);
    const review = await readReview(session, "CONFIRM TRANSACTION");
    await captureScreen(path.join(artifacts, "confirm-transaction.png"));
    await approve();
    const { value: hash } = await sent();

    const receipt = await reader.waitForTransactionReceipt({ hash, pollingInterval: 100, timeout: 60_000 });
    assert.equal(receipt.status, "success");
    assert.equal((await reader.getBalance({ address: recipient })) - before_, value);
    const mined = await reader.getTransaction({ hash });
    assert.equal(mined.from.toLowerCase(), testAddress.toLowerCase());
    assert.equal(keccak256(await reader.request({ method: "eth_getRawTransactionByHash", params: [hash] })), hash);
    // What the user approved is what was signed.
    assert.deepEqual(review.rows, [
      ["NETWORK", "Robinhood Chain"],
      ["FROM", testAddress],
      ["TO", recipient],
      ["AMOUNT", "1.25 ETH"],
      ["MAX NETWORK FEE", `${formatEther(mined.gas * mined.maxFeePerGas)} ETH`],
    ]);
    assert.equal(review.detail, null);

    // The record stays until the market page says it saved the hash; another hash leaves it.
    assert.deepEqual(storedRecord(), {
      hash,
      intent: storedRecord().intent,
      nonce: mined.nonce,
      gas: toHex(mined.gas),
      maxFeePerGas: toHex(mined.maxFeePerGas),
      maxPriorityFeePerGas: toHex(mined.maxPriorityFeePerGas),
      transaction: { to: recipient, value: toHex(value), data: "0x" },
    });
    const saved = (savedHash) =>
      askIn(session, "kivo_transactionSaved",
            `kivoNative.transactionSaved(${JSON.stringify({ hash: savedHash, account: testAddress, chainId: "0x1237" })})`);
    assert.deepEqual(await (await saved(`0x${"12".repeat(32)}`))(), { value: null });
    assert.equal(storedRecord().hash, hash);
    assert.deepEqual(await (await saved(hash))(), { value: null });
    assert.equal(storedRecord(), null);
  });

  test("rejecting a review answers 4001 to the page and signs or sends nothing", { timeout }, async () => {
    const recipient = chain.accounts[2].address;
    const nonce = await reader.getTransactionCount({ address: testAddress });
    const ways = [
      { method: "personal_sign", params: [stringToHex("hello"), testAddress], title: "SIGN MESSAGE" },
      { method: "eth_sendTransaction", params: [{ from: testAddress, to: recipient, value: "0x1" }],
        title: "CONFIRM TRANSACTION" },
    ];
    for (const { method, params, title } of ways) {
      const outcome = await request(method, params);
      await readReview(session, title);
      await pressClosing(session, plate("Reject"));
      assert.deepEqual(await outcome(), cancelled, method);
      await session.switchTo("wallet");
      assert.equal(await paneTitle(session), "", method);
    }
    assert.equal(await reader.getTransactionCount({ address: testAddress }), nonce);
    assert.equal(storedRecord(), null);
  });
});
