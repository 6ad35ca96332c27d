// A Secret Service of one test user's own: a D-Bus session bus and an unlocked gnome-keyring that
// only the processes started with `user.env` reach. Desktop test files run side by side in one
// session and share its keyring, where one file's wallet is another's "A wallet already exists";
// a test that keeps its wallet across many starts of the program takes a keyring of its own.
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A bus that activates nothing: the keyring is started here, and a desktop portal that a web view
// would otherwise start would mount a file system in the user's runtime folder.
const busConfig = (socketPath) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socketPath}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function ended(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

async function stopChild(child) {
  if (ended(child)) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(timer);
}

async function secretServiceAnswers(env) {
  try {
    const { stdout } = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { env });
    return stdout.includes("boolean true");
  } catch {
    return false;
  }
}

// Gives `user` (makeUser() in program.mjs) its own bus and keyring: `user.env` names the bus from
// now on. The keyring's files live in the user's home and runtime folders.
export async function startPrivateKeyring(user) {
  const folder = path.join(user.root, "bus");
  fs.mkdirSync(folder, { mode: 0o700 });
  const configPath = path.join(folder, "session.conf");
  const socketPath = path.join(folder, "socket");
  fs.writeFileSync(configPath, busConfig(socketPath));
  const bus = spawn("dbus-daemon", [`--config-file=${configPath}`, "--nofork", "--nopidfile"],
                    { env: user.env, stdio: "ignore" });
  const env = { ...user.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${socketPath}` };
  let keyring = null;
  const stop = async () => {
    if (keyring) await stopChild(keyring);
    await stopChild(bus);
  };
  try {
    const deadline = Date.now() + 10_000;
    while (!fs.existsSync(socketPath)) {
      if (ended(bus) || Date.now() > deadline) throw new Error("the private session bus did not start");
      await sleep(20);
    }
    keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"],
                    { env, stdio: ["pipe", "ignore", "ignore"] });
    keyring.stdin.end("kivo-test-keyring");
    while (!(await secretServiceAnswers(env))) {
      if (ended(keyring) || Date.now() > deadline) throw new Error("the private keyring did not start");
      await sleep(50);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  user.env = env;
  return { env, stop };
}
