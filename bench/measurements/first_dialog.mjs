// The first dialog after the program starts, in a fresh program each round: from the market page's
// "eth_requestAccounts" to the dialog's main control ("Create wallet" of "Your local wallet", no
// wallet being stored) on the X screen, against the market page's own first paint after the same
// start; then the dialog's first pane change, from a click on "Import wallet" to the main control of
// "Restore your wallet" on the screen, against the market page's own paint once it has painted
// before. Between the two paints the market page asks for its accounts, as a market page does once
// loaded, which makes the popover and loads its page without a dialog: the first figure is the
// popover's first dialog, drawn in a view that has drawn nothing before. A spot of the backdrop is
// guarded as in wallet_dialog.mjs: each opening counts whether the popover was on the screen
// before its pane.
//
// Drives the program with WebDriver, so it needs a test-profile build, run under a test session
// (scripts/lib/with-session). The program starts anew for each round with the same user, as a user
// starts it again; no wallet is ever stored.
import { startMarketServer } from "../../tests/fixtures/market/server.mjs";
import { fixtureTls, makeUser } from "../../tests/desktop/lib/program.mjs";
import { plate } from "../../tests/desktop/lib/wallet_driver.mjs";
import { startDrivenProgram } from "../../tests/desktop/lib/webdriver.mjs";
import { backdropSpot, marketPaint, spotOf, startPixelWatch } from "../lib/screen_watch.mjs";

const rounds = 12;
const accent = "ff541a";
// Inside a main plate, clear of its label.
const insetX = 6;

async function started(session) {
  await session.switchTo("market");
  await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
}

// The market page asks for its accounts, as a market page does once loaded: that first request
// makes the popover and loads its page, which answers it without a dialog.
async function askAccounts(session) {
  await session.switchTo("market");
  const accounts = await session.run(
    'return kivoNative.provider.request({ method: "eth_accounts" }).then((value) => value, (error) => error.code);');
  if (!Array.isArray(accounts) || accounts.length !== 0) {
    throw new Error(`the market page's first eth_accounts was answered ${JSON.stringify(accounts)}`);
  }
}

const inMarket = async (session, script) => {
  await session.switchTo("market");
  return session.run(script);
};

const requestAccounts = (session) => inMarket(session, `
  window.__opened = kivoNative.provider.request({ method: "eth_requestAccounts" });
  window.__opened.catch(() => {});
  return performance.timeOrigin + performance.now();`);

// Clicks "Import wallet" by the page's own script, at once; answers the moment of the click.
async function importWallet(session) {
  await session.switchTo("wallet");
  return session.run(`
    const at = performance.timeOrigin + performance.now();
    arguments[0].click();
    return at;`, await session.find(plate("Import wallet")));
}

// Where the two panes' main controls show, found by one opening of the dialog; the restore pane's
// spot must lie outside the first pane's main control, so that its colour tells the panes apart.
async function findProbes(session) {
  await requestAccounts(session);
  await session.switchTo("wallet");
  const first = await spotOf(session, await session.find(plate("Create wallet")), insetX, accent);
  const restore = await session.run(`
    const rect = arguments[0].getBoundingClientRect();
    return { top: rect.top, bottom: rect.bottom };`, await session.find(plate("Create wallet")));
  await importWallet(session);
  await session.find('//h1[@id="title" and normalize-space(.)="Restore your wallet"]');
  const change = await spotOf(session, await session.find('//main[@id="content"]//button[contains(@class, ' +
    '"hud-wallet-plate") and not(contains(@class, "secondary")) and normalize-space(.)="Import wallet"]'),
  insetX, accent);
  if (change.y >= restore.top && change.y <= restore.bottom) {
    throw new Error("the restore pane's main control lies where the first pane's does");
  }
  return { first, change, backdrop: await backdropSpot(session) };
}

export async function measure({ buildDir }) {
  const market = await startMarketServer({ tls: fixtureTls });
  const user = makeUser();
  const figures = { firstPaint: [], dialog: [], early: [], paint: [], change: [] };
  try {
    let probes;
    for (let round = 0; round <= rounds; round++) {
      const session = await startDrivenProgram(user);
      let watch;
      try {
        await started(session);
        if (round === 0) {
          await askAccounts(session);
          probes = await findProbes(session);
          continue;
        }
        watch = await startPixelWatch(buildDir, user.env);
        const run = (script) => inMarket(session, script);
        figures.firstPaint.push(await marketPaint(watch, run, probes.first));
        await askAccounts(session);
        figures.paint.push(await marketPaint(watch, run, probes.change));
        for (const { x, y, colour } of [probes.first, probes.change]) {
          await (await watch.ask(x, y, colour, { absent: true })).seen();
        }
        const { x, y, colour } = probes.first;
        const shown = await watch.guarded(probes.backdrop, x, y, colour);
        const asked = await requestAccounts(session);
        const [shownAt, early] = await shown.seen();
        figures.dialog.push(shownAt - asked);
        figures.early.push(early);
        const changed = await watch.ask(probes.change.x, probes.change.y, accent);
        const clicked = await importWallet(session);
        figures.change.push((await changed.seen()) - clicked);
      } finally {
        await watch?.stop();
        await session.stop();
      }
    }
  } finally {
    await market.close();
    user.remove();
  }
  const early = figures.early.filter((ms) => ms > 0);
  const firstPaint = { name: "market page's first paint after the start", values: figures.firstPaint };
  const paint = { name: "market page's own paint", values: figures.paint };
  return [
    { name: `first dialog after start, request to first paint (${rounds} starts)`, unit: "ms",
      values: figures.dialog, floor: firstPaint },
    { name: `first dialog after start, openings of ${rounds} with the popover on screen before its pane`,
      unit: "openings", values: [early.length] },
    { name: "first pane change inside that dialog, click to first paint", unit: "ms", values: figures.change,
      floor: paint },
  ];
}
