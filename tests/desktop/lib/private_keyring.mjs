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

export const keyringPassword = "kivo-test-keyring";
const collection = "/org/freedesktop/secrets/collection/login";

// A bus that activates nothing but, when asked, the system's unlock prompt: the keyring is started
// here, and a desktop portal that a web view would otherwise start would mount a file system in
// the user's runtime folder.
const busConfig = (socketPath, serviceFolder) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socketPath}</listen>
  <auth>EXTERNAL</auth>${serviceFolder ? `
  <servicedir>${serviceFolder}</servicedir>` : ""}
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

async function nameHasOwner(env, name) {
  try {
    const { stdout } = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", `string:${name}`], { env });
    return stdout.includes("boolean true");
  } catch {
    return false;
  }
}

const secretServiceAnswers = (env) => nameHasOwner(env, "org.freedesktop.secrets");

// The unlock prompt of gnome-keyring (gcr's system prompter), started by the bus on the display
// of the bus's own environment.
function writePrompterService(folder) {
  const services = path.join(folder, "services");
  fs.mkdirSync(services);
  fs.writeFileSync(path.join(services, "org.gnome.keyring.SystemPrompter.service"),
                   "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n");
  return services;
}

// Gives `user` (makeUser() in program.mjs) its own bus and keyring: `user.env` names the bus from
// now on. The keyring's files live in the user's home and runtime folders. With `prompter`, a read
// of the locked keyring shows the unlock prompt on the display of `user.env`, where the keyring's
// password (keyringPassword) unlocks it; without, such a read is refused at once.
export async function startPrivateKeyring(user, { prompter = false } = {}) {
  const folder = path.join(user.root, "bus");
  fs.mkdirSync(folder, { mode: 0o700 });
  const configPath = path.join(folder, "session.conf");
  const socketPath = path.join(folder, "socket");
  fs.writeFileSync(configPath, busConfig(socketPath, prompter ? writePrompterService(folder) : null));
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
    keyring.stdin.end(keyringPassword);
    while (!(await secretServiceAnswers(env))) {
      if (ended(keyring) || Date.now() > deadline) throw new Error("the private keyring did not start");
      await sleep(50);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  user.env = env;
  const property = async (name) => {
    const { stdout } = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.secrets",
      collection, "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection",
      `string:${name}`], { env });
    return stdout;
  };
  return {
    env,
    stop,
    // Locks the keyring through the Secret Service, as the desktop does after a while. gcr's
    // prompter quits some seconds after its last prompt, and the keyring's next prompt, asked for
    // just as it quits, may never show: the lock waits until the last prompter has gone.
    async lock() {
      const deadline = Date.now() + 60_000;
      while (await nameHasOwner(env, "org.gnome.keyring.SystemPrompter")) {
        if (Date.now() > deadline) throw new Error("the last unlock prompter did not quit");
        await sleep(200);
      }
      await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.secrets",
        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", `array:objpath:${collection}`], { env });
    },
    locked: async () => (await property("Locked")).includes("boolean true"),
  };
}
