// Time from a market page request that opens a dialog of the wallet to the dialog's first paint in
// the real program, interleaved in one run with two floors: the market page's own paint of a small
// square at the same spot of the screen (what any paint of the engine takes on this machine), and
// the page's natively answered round trip (eth_chainId).
//
// The review is a personal_sign of the market page on an imported wallet, cancelled with "Reject"
// each time; the wallet dialog is kivo_openWallet on the same, connected wallet (its profile view),
// closed each time. The first paint is the moment the dialog's control (the review's "Approve", the
// wallet dialog's close button) shows on the X screen, watched by bench/kivo_screen_pixel_watch.
// The same watch guards a spot of the backdrop beside the card: a popover on screen before its
// pane's control (an empty card, or the last dialog's frame) darkens it first, and each opening
// counts whether that happened. Beside it the popover page's own view: when the pane was written
// and its first animation frame after that. Drives the program with WebDriver, so it needs a test-profile build, run under a test
// session (scripts/lib/with-session). The screen with the review goes to test-artifacts.
import fs from "node:fs";
import path from "node:path";

import { startMarketServer } from "../../tests/fixtures/market/server.mjs";
import { fixtureTls, makeUser } from "../../tests/desktop/lib/program.mjs";
import {
  captureScreen, importTestPhrase, plate, testAddress,
} from "../../tests/desktop/lib/wallet_driver.mjs";
import { startDrivenProgram } from "../../tests/desktop/lib/webdriver.mjs";
import { backdropSpot, marketPaint, spotOf, startPixelWatch } from "../lib/screen_watch.mjs";
import { percentile } from "../lib/stats.mjs";

const rounds = { review: 40, wallet: 40 };
const watchTimeoutMs = 20_000;
const message = `0x${Buffer.from("kivo.stall bench: first paint of the review").toString("hex")}`;
const capture = path.resolve("test-artifacts/wallet-dialog-bench.png");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const dialogs = {
  review: {
    name: "review dialog (personal_sign)",
    // Where the main control is solid: inside "Approve", clear of its label.
    probe: { control: plate("Approve"), dx: 6, colour: "ff541a" },
    open: `kivoNative.provider.request({ method: "personal_sign", params: ["${message}", "${testAddress}"] })`,
    dismiss: plate("Reject"),
  },
  wallet: {
    name: "wallet dialog (profile view)",
    probe: { control: '//button[@id="close"]', dx: 4, colour: "1a1a1f" },
    open: "kivoNative.openWallet()",
    dismiss: '//button[@id="close"]',
  },
};

// In the popover page: each time the title is written, that moment and the next animation frame.
const watchFirstFrames = `
  const title = document.getElementById("title");
  window.__frames = [];
  new MutationObserver(() => {
    if (title.textContent === "") return;
    const written = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => window.__frames.push({ written, frame: performance.timeOrigin + performance.now() }));
  }).observe(title, { childList: true, characterData: true, subtree: true });`;

export async function measure({ buildDir }) {
  const market = await startMarketServer({ tls: fixtureTls });
  const user = makeUser();
  let session;
  let watch;
  try {
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
    const imported = await importTestPhrase(session);
    if (imported.value?.[0] !== testAddress) {
      throw new Error(`the test phrase did not import: ${JSON.stringify(imported)}`);
    }
    await session.switchTo("wallet");
    await session.run(watchFirstFrames);
    watch = await startPixelWatch(buildDir, user.env);

    const inMarket = async (script) => {
      await session.switchTo("market");
      return session.run(script);
    };
    const roundTrip = () => inMarket(`
      const start = performance.now();
      return kivoNative.provider.request({ method: "eth_chainId" }).then(() => performance.now() - start);`);
    const startRequest = (call) => inMarket(`
      window.__opened = ${call}.then(() => "resolved", (error) => error.code);
      return performance.timeOrigin + performance.now();`);
    const popoverFrame = async () => {
      await session.switchTo("wallet");
      for (const deadline = Date.now() + watchTimeoutMs; Date.now() < deadline;) {
        const frame = await session.run("return window.__frames.shift() ?? null;");
        if (frame) return frame;
        await sleep(5);
      }
      throw new Error("the popover page drew no frame after its pane was written");
    };
    const dismiss = async (dialog) => {
      await session.switchTo("wallet");
      // A script's click: the driver's own click waits for a frame of the popover, which hides.
      await session.run("arguments[0].click();", await session.find(dialog.dismiss));
      const outcome = await inMarket("return window.__opened;");
      if (outcome !== 4001) throw new Error(`${dialog.name} ended with ${outcome}, not a cancel`);
    };
    // The probe's place on the screen; a first open shows the dialog and checks that the probe
    // sees it.
    const probes = {};
    const backdrop = await backdropSpot(session);
    for (const [key, dialog] of Object.entries(dialogs)) {
      await startRequest(dialog.open);
      await popoverFrame();
      probes[key] = await spotOf(session, await session.find(dialog.probe.control), dialog.probe.dx,
                                 dialog.probe.colour);
      const { x, y, colour } = probes[key];
      await (await watch.ask(x, y, colour)).seen();
      if (key === "review") {
        fs.mkdirSync(path.dirname(capture), { recursive: true });
        await captureScreen(capture, { waitMs: 1000 });
      }
      await dismiss(dialog);
    }

    const figures = { roundTrip: [] };
    for (const key of Object.keys(dialogs)) {
      figures[key] = { painted: [], frame: [], written: [], marketPaint: [], early: [] };
    }
    const order = Array.from({ length: Math.max(rounds.review, rounds.wallet) }, (_, round) =>
      Object.keys(dialogs).filter((key) => round < rounds[key])).flat();
    for (const key of order) {
      const dialog = dialogs[key];
      const probe = probes[key];
      figures.roundTrip.push(await roundTrip());
      // The last dialog is off the screen before anything else is drawn there.
      await (await watch.ask(probe.x, probe.y, probe.colour, { absent: true })).seen();
      figures[key].marketPaint.push(await marketPaint(watch, inMarket, probe));
      await (await watch.ask(probe.x, probe.y, probe.colour, { absent: true })).seen();
      const painted = await watch.guarded(backdrop, probe.x, probe.y, probe.colour);
      const asked = await startRequest(dialog.open);
      const [paintedAt, early] = await painted.seen();
      figures[key].early.push(early);
      const frame = await popoverFrame();
      figures[key].painted.push(paintedAt - asked);
      figures[key].frame.push(frame.frame - asked);
      figures[key].written.push(frame.written - asked);
      await dismiss(dialog);
    }

    const p99 = (values) => [percentile(values, 0.99)];
    const roundTripFloor = { name: "eth_chainId round trip", values: figures.roundTrip };
    const reviewPaint = { name: "review's first paint", values: figures.review.painted };
    return Object.entries(dialogs).flatMap(([key, { name }]) => {
      const paintFloor = { name: "market page's own paint", values: figures[key].marketPaint };
      const early = figures[key].early.filter((ms) => ms > 0);
      return [
        { name: `${name}, openings of ${rounds[key]} with the popover on screen before its pane`, unit: "openings",
          values: [early.length] },
        { name: `${name}, longest time on screen before its pane`, unit: "ms", values: [Math.max(0, ...early)] },
        { name: `${name}, request to first paint`, unit: "ms", values: figures[key].painted, floor: paintFloor },
        ...(key === "review" ? [] : [{ name: `${name}, request to first paint against the review's`, unit: "ms",
                                       values: figures[key].painted, floor: reviewPaint }]),
        { name: `${name}, request to first paint, p99`, unit: "ms", values: p99(figures[key].painted),
          floor: { ...paintFloor, values: p99(paintFloor.values) } },
        { name: `${name}, request to the page's first animation frame`, unit: "ms", values: figures[key].frame, floor: roundTripFloor },
        { name: `${name}, request to pane written`, unit: "ms", values: figures[key].written, floor: roundTripFloor },
      ];
    });
  } finally {
    await watch?.stop();
    await session?.stop();
    await market.close();
    user.remove();
  }
}
