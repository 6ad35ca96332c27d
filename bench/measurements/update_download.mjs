// Downloading and verifying a 50 MB update package from the loopback HTTPS fixture: the program's
// own path (bench/update_download_bench: the Linux update service's download into memory with its
// progress, then the Minisign check) against curl saving the same package and `minisign -V`
// checking it, round by round, alternating which goes first. Each side is timed from its process
// start to its exit. The goal: ours at most 1.25 times the pair.
import { execFile, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtureScript = path.resolve(here, "../../tests/shell_http/https_fixture.mjs");
const payloadBytes = 50 * 1024 * 1024;
const rounds = 9;
const run = promisify(execFile);

// The fixture serves <folder>/files under /files/ with a certificate it makes for this run.
async function startFixture(folder) {
  const child = spawn(process.execPath, [fixtureScript, folder], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`the HTTPS fixture ended (${code})`)));
  });
  return {
    url: (name) => `https://127.0.0.1:${port}/files/${name}`,
    certificate: path.join(folder, "server.pem"),
    stop: () => {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      return exited;
    },
  };
}

// update_download_bench offers its package as this version.
const benchVersion = "0.0.1";

// A version folder as a package: the program and a payload of random bytes, signed (prehashed,
// minisign's default) with the build's test update key as the version the bench offers.
async function makePackage(buildDir, files) {
  const version = path.join(files, "..", "version");
  fs.mkdirSync(path.join(version, "bin"), { recursive: true });
  fs.mkdirSync(path.join(version, "share"), { recursive: true });
  fs.writeFileSync(path.join(version, "bin/kivostall-desktop"), "#!/bin/sh\n", { mode: 0o755 });
  fs.writeFileSync(path.join(version, "share/payload"), crypto.randomBytes(payloadBytes));
  const tarFile = path.join(files, "kivostall-desktop.tar");
  await run("tar", ["-cf", tarFile, "-C", version, "."]);
  fs.rmSync(version, { recursive: true });
  const signature = `${tarFile}.minisig`;
  await run("minisign", ["-S", "-s", path.join(buildDir, "test-keys/update.key"), "-m", tarFile,
                         "-x", signature, "-t",
                         `timestamp:0\tfile:kivostall-desktop.tar\tversion:${benchVersion}`]);
  return { tarFile, signature };
}

async function timed(work) {
  const started = performance.now();
  await work();
  return performance.now() - started;
}

export async function measure({ buildDir }) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-bench-update-"));
  const files = path.join(folder, "files");
  fs.mkdirSync(files);
  const fixture = await startFixture(folder);
  try {
    const { signature } = await makePackage(buildDir, files);
    const url = fixture.url("kivostall-desktop.tar");
    const publicKey = path.join(buildDir, "test-keys/update.pub");
    const base64 = (file) => fs.readFileSync(file).toString("base64");
    const saved = path.join(folder, "saved.tar");

    // Ours exits with 0 only for a package that arrived whole and verified.
    const ours = () => run(path.join(buildDir, "bench/update_download_bench"),
                           [url, base64(signature), base64(publicKey), fixture.certificate]);
    const pair = async () => {
      await run("curl", ["--silent", "--show-error", "--fail", "--cacert", fixture.certificate,
                         "--output", saved, url]);
      await run("minisign", ["-V", "-q", "-p", publicKey, "-m", saved, "-x", signature]);
      fs.rmSync(saved);
    };

    // Once each first, so both read the package from the page cache.
    await ours();
    await pair();
    const values = { ours: [], pair: [] };
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 === 0 ? ["ours", "pair"] : ["pair", "ours"];
      for (const side of order) values[side].push(await timed(side === "ours" ? ours : pair));
    }
    return [{
      name: "update package download + verification, 50 MB",
      unit: "ms",
      values: values.ours,
      floor: { name: "curl + minisign -V", values: values.pair },
    }];
  } finally {
    await fixture.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
