// The demo run inside its private session (scripts/lib/run-demo starts it): every host the
// test-profile program talks to, on its loopback address with the build folder's fixture
// certificate, then the program, until it and every version it restarts into have ended.
//   market 127.0.0.10    the demo market: request buttons, a faucet, a pack page
//   content 127.0.0.11   the signed approvals of the demo contracts and an update feed offering
//                        the test profile's next version
//   chain 127.0.0.12     anvil, chain 4663, with the market's contracts
//   API 127.0.0.13       a profile, a price and an inventory for every account; .14 and .15 images
// KIVO_BUILD names the build folder.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

import { crashSignals, crashesIn, withCoreDumps } from "../../tests/desktop/lib/crashes.mjs";
import { installRootOf } from "../../tests/desktop/lib/install_tree.mjs";
import {
  buildDir, fixtureTls, isProgramFile, nextProgramPath, processesWhoseProgram, programPath, readNextVersion,
} from "../../tests/desktop/lib/program.mjs";
import { manifestPayload, manifestResponder } from "../../tests/fixtures/cdn/manifest-cdn.mjs";
import { startChain } from "../../tests/fixtures/chain/chain.mjs";
import {
  ENTROPY_FEE, STARTER_PACK, approvedRuntime, installMarketContracts,
} from "../../tests/fixtures/chain/market-contracts.mjs";
import { accountAnswers, startMarketApiFixture } from "../../tests/fixtures/market-api/server.mjs";
import { startMarketServer } from "../../tests/fixtures/market/server.mjs";
import { startUpdateFeedServer } from "../../tests/fixtures/updates/feed_server.mjs";
import { packageOf, signPackage, versionFolder } from "../../tests/fixtures/updates/packages.mjs";

const { values: options } = parseArgs({ options: { webdriver: { type: "string" } } });
const faucetWei = 10n * 10n ** 18n;
const runtime = approvedRuntime();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const say = (line) => process.stdout.write(`${line}\n`);

const stops = [];
async function stopAll() {
  for (const stop of stops.splice(0).reverse()) await stop().catch(() => {});
}

// In the order the desktop tests take the fixture addresses, so a demo started beside them waits
// its turn instead of holding one address while it waits for another.
async function startHosts() {
  const chain = await startChain({ buildDir });
  stops.push(() => chain.stop());
  await installMarketContracts(chain, ENTROPY_FEE);
  // Anvil's last funded account pays the faucet.
  const faucetAccount = chain.accounts.at(-1).address;
  const faucet = (address) =>
    chain.rpc("eth_sendTransaction", [{ from: faucetAccount, to: address, value: `0x${faucetWei.toString(16)}` }]);

  const market = await startMarketServer({ tls: fixtureTls, faucet });
  stops.push(() => market.close());
  market.setPack("starter-pack", STARTER_PACK);

  const api = await startMarketApiFixture(buildDir);
  stops.push(() => api.close());
  // Whatever account the wallet holds has the same demo profile and inventory.
  api.script((pathWithQuery) => {
    const address = /0x[0-9a-fA-F]{40}/.exec(pathWithQuery)?.[0] ?? `0x${"0".repeat(40)}`;
    return accountAnswers(address, { runtime })[pathWithQuery];
  });

  const manifests = manifestResponder(buildDir);
  manifests.serveManifest(manifestPayload({ runtimes: [runtime] }));
  const content = await startUpdateFeedServer({ tls: fixtureTls, otherRequests: manifests.handle });
  stops.push(() => content.close());
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-demo-"));
  stops.push(async () => fs.rmSync(scratch, { recursive: true, force: true }));
  const next = packageOf(versionFolder(path.join(scratch, "next"), nextProgramPath));
  const version = readNextVersion();
  content.offer({ version, signature: signPackage(next, path.join(buildDir, "test-keys/update.key"), { version }) });
  content.servePackage(next);
}

// The programs started from the session's install tree: the versions "Update & restart" installs.
const installedPrograms = () => processesWhoseProgram((file) => file.startsWith(`${installRootOf(os.homedir())}/`));

// Ctrl-C or a stop of the session ends the program and the versions it restarted into; the hosts
// stop once they have gone.
let program = null;
let ending = false;
const end = () => {
  ending = true;
  program?.kill("SIGTERM");
  for (const pid of installedPrograms()) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // It ended meanwhile.
    }
  }
};
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, end);

// A crash of the program, of one that WebKitWebDriver started or of a version it restarted into, is
// told at once, and the demo ends with a failure. The programs run with core dumps on in a folder of
// their own, where a crash leaves its core: the driver's program and a restarted version are no
// children of this one, whose end it could see.
const coreFolder = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-demo-cores-"));
stops.push(async () => fs.rmSync(coreFolder, { recursive: true, force: true }));
let crashed = false;
function sayCrashed(signal) {
  crashed = true;
  process.stderr.write(`kivo.stall desktop crashed (${signal}).\n`);
  process.exitCode = 1;
}
// A core is whole once no program runs: the one that crashed is writing it until it ends.
function lookForCrashes() {
  if (!fs.readdirSync(coreFolder).some((name) => /^core(\.\d+)?$/.test(name))) return;
  if (processesWhoseProgram(isProgramFile).length > 0) return;
  for (const crash of crashesIn(coreFolder, isProgramFile)) sayCrashed(crash.signal);
}
const crashLook = setInterval(lookForCrashes, 1000);
stops.push(async () => clearInterval(crashLook));

function run(command, args) {
  program = spawn(...withCoreDumps(command, args), { cwd: coreFolder, stdio: "inherit" });
  return new Promise((resolve) => program.once("exit", (code, signal) => resolve({ code, signal })));
}

// Whether the driver answers on its port before it ends. Whatever else holds the port may never
// answer, so each try has a time limit.
async function driverAnswers(port, ended) {
  let gone = false;
  ended.then(() => (gone = true));
  while (!gone) {
    const answered = await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2000) })
      .then((response) => response.ok, () => false);
    if (answered) return true;
    await sleep(100);
  }
  return false;
}

// Run as root, the demo's session has a network namespace of its own (scripts/lib/with-session),
// shared by every process of the demo, this one included, and a process namespace too, so the
// process to name for nsenter is the one the session names: this one's number means nothing
// outside.
const inOwnNetwork = process.env.KIVO_IN_NETNS === "1" && Boolean(process.env.KIVO_NETNS_PID);
const enterNetwork = `nsenter --net --target ${process.env.KIVO_NETNS_PID}`;

function sayWhereTheHostsAre() {
  if (inOwnNetwork) {
    say("They listen on 127.0.0.10-15 in the demo's own network namespace, which root enters with:");
    say(`  ${enterNetwork}`);
  } else {
    say(`They listen on 127.0.0.10-15; the market is https://127.0.0.10/market (certificate ${fixtureTls.certPath}).`);
  }
}

function sayWhereTheDriverIs(port) {
  if (inOwnNetwork) {
    say(`WebKitWebDriver listens on 127.0.0.1:${port} in the demo's network namespace; start ${programPath}`);
    say("through it with a WebDriver client run there as root:");
    say(`  ${enterNetwork} CLIENT`);
  } else {
    say(`WebKitWebDriver listens on 127.0.0.1:${port}; start ${programPath} through it.`);
  }
  say("Press Ctrl-C to end the demo.");
}

function sayWhereTheWindowIs() {
  const display = process.env.DISPLAY ?? process.env.WAYLAND_DISPLAY;
  if (process.env.KIVO_HOST_DISPLAY === "1") {
    say(`The demo window opens on your display ${display}.`);
  } else {
    say(`The demo window opens on the private Xvfb display ${display}; to see it:`);
    say(`  import -display ${display} -window root demo.png`);
  }
}

try {
  await startHosts();
  say("Demo market, chain, API and image hosts, approvals and update feed are up.");
  sayWhereTheHostsAre();
  sayWhereTheWindowIs();
  say('The market page\'s buttons ask the wallet; "Get 10 test ETH" funds the account; "A pack" buys, opens and');
  // With the driver, no window exists until a client starts the program.
  say(`sells; after 30 s the banner offers the next version.${options.webdriver ? "" : " Close the window to end the demo."}`);
  const [command, args] = options.webdriver
    ? ["/usr/bin/WebKitWebDriver", [`--port=${options.webdriver}`, "--host=local"]]
    : [programPath, []];
  if (!ending) {
    const ended = run(command, args);
    if (options.webdriver) {
      if (await driverAnswers(options.webdriver, ended)) sayWhereTheDriverIs(options.webdriver);
      else if (!ending) throw new Error(`WebKitWebDriver ended before it listened on 127.0.0.1:${options.webdriver}`);
    }
    const { signal } = await ended;
    // Its core tells the same, unless the machine keeps cores elsewhere.
    lookForCrashes();
    if (!options.webdriver && !crashed && crashSignals.has(signal)) sayCrashed(signal);
  }
  // "Update & restart" ends the program in favour of the version it installed; the demo goes on
  // with that one.
  while (!ending && installedPrograms().length > 0) await sleep(500);
  lookForCrashes();
} catch (error) {
  process.stderr.write(`The demo could not start: ${error.message}\n`);
  process.exitCode = 1;
} finally {
  await stopAll();
}
