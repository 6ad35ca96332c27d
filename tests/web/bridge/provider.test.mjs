// kivoNative and its provider: what reaches the native side, how failures come back, and the local
// refusals (an address that is not eligible, 32 pending requests).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startBridgeBed } from "./harness.mjs";

// Runs in the page: a request's outcome in a form that survives the trip out of the page.
const settleInPage = () => {
  window.settle = (promise) =>
    promise.then(
      (value) => ({ value }),
      (error) => ({ isError: error instanceof Error, code: error.code, message: error.message }),
    );
};

describe("kivoNative provider", { timeout: 180_000 }, () => {
  let bed;
  let page;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  const open = async (path = "/market") => {
    await page?.close();
    page = await bed.openPage(path);
    await page.evaluate(settleInPage);
  };
  const calls = () => page.evaluate(() => window.__fakeShell.calls.map((call) => `${call.command} ${call.json}`));

  test("members, and what each sends to wallet_request", async () => {
    await open();
    const shape = await page.evaluate(() => {
      const { kivoNative } = window;
      return {
        version: kivoNative.version,
        visible: kivoNative.visible,
        functions: ["openWallet", "disconnect", "transactionSaved", "haptic"].every((n) => typeof kivoNative[n] === "function"),
        provider: ["request", "on", "removeListener"].every((n) => typeof kivoNative.provider[n] === "function"),
      };
    });
    assert.deepEqual(shape, { version: 1, visible: true, functions: true, provider: true });

    const outcomes = await page.evaluate(async () => {
      const { kivoNative } = window;
      const record = { hash: "0xab", account: "0x01", chainId: 4663 };
      return {
        haptic: kivoNative.haptic() === undefined,
        chainId: await settle(kivoNative.provider.request({ method: "eth_chainId" })),
        nullParams: await settle(kivoNative.provider.request({ method: "eth_accounts", params: null })),
        objectParams: await settle(kivoNative.provider.request({ method: "eth_call", params: { to: "0x01" } })),
        openWallet: await settle(kivoNative.openWallet()),
        disconnect: await settle(kivoNative.disconnect()),
        transactionSaved: await settle(kivoNative.transactionSaved(record)),
      };
    });
    assert.deepEqual(outcomes, {
      haptic: true,
      chainId: { value: "0x1237" },
      nullParams: { isError: true, code: -32602, message: "Invalid wallet parameters." },
      objectParams: { isError: true, code: -32602, message: "Invalid wallet parameters." },
      openWallet: { value: null },
      disconnect: { value: null },
      transactionSaved: { value: null },
    });
    // haptic sent nothing; params are [] only when left out.
    assert.deepEqual(await calls(), [
      'wallet_request {"method":"eth_chainId","params":[]}',
      'wallet_request {"method":"eth_accounts","params":null}',
      'wallet_request {"method":"eth_call","params":{"to":"0x01"}}',
      'wallet_request {"method":"kivo_openWallet","params":[]}',
      'wallet_request {"method":"kivo_disconnect","params":[]}',
      'wallet_request {"method":"kivo_transactionSaved","params":[{"hash":"0xab","account":"0x01","chainId":4663}]}',
    ]);
  });

  test("native failures become Errors with a code and a message, or the fallbacks", async () => {
    await open();
    const fallback = "The local wallet could not complete this request.";
    const cases = [
      [{ code: 4100, message: "Unauthorized." }, { code: 4100, message: "Unauthorized." }],
      ["invalid args `params`: missing field", { code: -32000, message: fallback }], // the shell's own text
      [{ code: "4001", message: 7 }, { code: -32000, message: fallback }],
      [{ message: "Only a message." }, { code: -32000, message: "Only a message." }],
      [{ code: 4902 }, { code: 4902, message: fallback }],
      [null, { code: -32000, message: fallback }],
    ];
    for (const [failure, expected] of cases) {
      const outcome = await page.evaluate(async (failure) => {
        window.__fakeShell.answers.set("eth_accounts", { error: failure });
        return settle(window.kivoNative.provider.request({ method: "eth_accounts" }));
      }, failure);
      assert.deepEqual(outcome, { isError: true, ...expected }, JSON.stringify(failure));
    }
  });

  test("the 33rd pending request is refused locally; one settling makes room again", async () => {
    await open();
    const outcome = await page.evaluate(async () => {
      const shell = window.__fakeShell;
      const { request } = window.kivoNative.provider;
      shell.answers.set("eth_requestAccounts", { hold: true });
      const pending = Array.from({ length: 32 }, () => settle(request({ method: "eth_requestAccounts" })));
      const refused = await settle(request({ method: "eth_requestAccounts" }));
      const sentWhileFull = shell.calls.length;
      // kivo_navigate is not a counted request and still goes out.
      history.pushState(null, "", "/market/docs");
      shell.release(0, { result: ["0x01"] });
      const first = await pending[0];
      request({ method: "eth_requestAccounts" });
      const refusedAgain = await settle(request({ method: "eth_requestAccounts" }));
      shell.release(1, { error: { code: 4001, message: "User rejected the request." } });
      const second = await pending[1];
      request({ method: "eth_requestAccounts" });
      return {
        refused,
        sentWhileFull,
        first,
        second,
        refusedAgain,
        methods: shell.calls.map((call) => JSON.parse(call.json).method),
      };
    });
    const tooMany = { isError: true, code: -32005, message: "Too many pending wallet requests." };
    assert.deepEqual(outcome.refused, tooMany);
    assert.deepEqual(outcome.refusedAgain, tooMany);
    assert.equal(outcome.sentWhileFull, 32);
    assert.deepEqual(outcome.first, { value: ["0x01"] });
    assert.deepEqual(outcome.second, { isError: true, code: 4001, message: "User rejected the request." });
    assert.deepEqual(outcome.methods, [
      ...Array(32).fill("eth_requestAccounts"),
      "kivo_navigate",
      "eth_requestAccounts",
      "eth_requestAccounts",
    ]);
  });

  test("after moving to an address that is not eligible the globals stay but refuse, until it is again", async () => {
    await open();
    const outcome = await page.evaluate(async () => {
      const { kivoNative } = window;
      const request = () => settle(kivoNative.provider.request({ method: "eth_chainId" }));
      history.pushState(null, "", "/elsewhere");
      const away = {
        stays: window.kivoNative === kivoNative && typeof window.__kivoDesktopEvent === "function",
        request: await request(),
        openWallet: await settle(kivoNative.openWallet()),
      };
      history.pushState(null, "", "/market/inventory");
      return { away, back: await request() };
    });
    const notHere = { isError: true, code: 4001, message: "Open kivo.stall to use this wallet." };
    assert.deepEqual(outcome, {
      away: { stays: true, request: notHere, openWallet: notHere },
      back: { value: "0x1237" },
    });
    assert.deepEqual(await calls(), [
      'wallet_request {"method":"kivo_navigate","params":[]}',
      'wallet_request {"method":"kivo_navigate","params":[]}',
      'wallet_request {"method":"eth_chainId","params":[]}',
    ]);
  });

  test("a call without a readable request object is refused with a code, and sends nothing", async () => {
    await open();
    const outcome = await page.evaluate(async () => {
      const { request } = window.kivoNative.provider;
      const throwing = {
        get method() {
          throw new TypeError("no method");
        },
      };
      const here = [await settle(request()), await settle(request(null)), await settle(request("eth_accounts"))];
      here.push(await settle(request(throwing)));
      history.replaceState(null, "", "/elsewhere");
      return { here, away: [await settle(request()), await settle(request(null))] };
    });
    const unreadable = { isError: true, code: -32000, message: "The local wallet could not complete this request." };
    const notHere = { isError: true, code: 4001, message: "Open kivo.stall to use this wallet." };
    assert.deepEqual(outcome, { here: Array(4).fill(unreadable), away: [notHere, notHere] });
    assert.deepEqual(await calls(), ['wallet_request {"method":"kivo_navigate","params":[]}']);
  });

  test("a path ending in '/' reaches the native side, whose rule refuses it", async () => {
    await open("/market/");
    const outcome = await page.evaluate(() => settle(window.kivoNative.provider.request({ method: "eth_chainId" })));
    assert.deepEqual(outcome, { isError: true, code: 4001, message: "Wallet request cancelled." });
    assert.deepEqual(await calls(), ['wallet_request {"method":"eth_chainId","params":[]}']);
  });
});
