// An X display of a test's own with a real window manager (openbox) on it, so focus, minimizing,
// resizing and closing go through the manager as they do for a user. Other desktop tests keep the
// session's unmanaged display, whose top-level windows stay the program's own.
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { buildDir } from "./program.mjs";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const windowTool = path.join(buildDir, "tests/desktop/kivo_x_window");
const pointerTool = path.join(buildDir, "tests/desktop/kivo_x_pointer");
const typeTool = path.join(buildDir, "tests/desktop/kivo_x_type");
const clipboardTool = path.join(buildDir, "tests/desktop/kivo_x_clipboard");

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(force);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// The display comes from the sessions' own allocator, so no other session, managed display or
// X server of the machine ever shares it.
const privateDisplay = fileURLToPath(new URL("../../../scripts/lib/private-display", import.meta.url));

// Xvfb prints its number once it accepts clients; an X server of the machine that took the number
// at the same moment makes it exit without one, and the next number is tried.
async function startServer() {
  for (let attempt = 0; attempt < 3; attempt++) {
    const server = spawn(privateDisplay, ["150", "-screen", "0", "1920x1080x24"],
                         { stdio: ["ignore", "pipe", "ignore"] });
    const number = await new Promise((resolve) => {
      let printed = "";
      const timer = setTimeout(() => resolve(null), 30_000);
      server.stdout.on("data", (chunk) => {
        printed += chunk;
        if (printed.includes("\n")) {
          clearTimeout(timer);
          resolve(printed.trim());
        }
      });
      server.once("exit", () => {
        clearTimeout(timer);
        resolve(null);
      });
    });
    if (number) return { server, display: `:${number}` };
    await stopChild(server);
  }
  throw new Error("no X display started");
}

export async function startManagedDisplay() {
  const { server, display } = await startServer();
  const env = { ...process.env, DISPLAY: display };
  const manager = spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
  const stop = async () => {
    await stopChild(manager);
    await stopChild(server);
  };
  const deadline = Date.now() + 10_000;
  for (;;) {
    const runs = await run(windowTool, ["manager"], { env }).then(() => true, () => false);
    if (runs) break;
    if (Date.now() > deadline || manager.exitCode !== null) {
      await stop();
      throw new Error("openbox did not start");
    }
    await sleep(100);
  }
  return {
    display,
    // Runs the window tool on this display: find, minimize, activate, resize, close.
    async window(...args) {
      return run(windowTool, args, { env }).then(() => true, () => false);
    },
    // The WM_CLASS of the window with this title: [instance, class].
    async windowClass(title) {
      const { stdout } = await run(windowTool, ["class", title], { env });
      return stdout.split("\n").slice(0, 2);
    },
    // Where the client area of the window with this title begins on the screen: [x, y].
    async origin(title) {
      const { stdout } = await run(windowTool, ["origin", title], { env });
      return stdout.trim().split(" ").map(Number);
    },
    // A click at this point of the screen, of the mouse's first button unless told (3: the right).
    click: (x, y, button = 1) => run(pointerTool, ["click", String(x), String(y), String(button)], { env }),
    // Whether a popup of a program (a menu, a select's list) is on the screen.
    popupShown: () => run(windowTool, ["popup"], { env }).then(() => true, () => false),
    // Puts the text on the clipboard, as another program that copied it; stop() takes it off.
    async copy(text) {
      const owner = spawn(clipboardTool, ["own", text], { env, stdio: ["ignore", "pipe", "ignore"] });
      const ready = await new Promise((resolve) => {
        owner.stdout.once("data", (chunk) => resolve(String(chunk).startsWith("ready")));
        owner.once("exit", () => resolve(false));
      });
      if (!ready) throw new Error("the clipboard could not be taken");
      return { stop: () => stopChild(owner) };
    },
    // Keys pressed on the window that has the input focus: "text WORDS" (then Return) or "key NAME".
    type: (...args) => run(typeTool, args, { env }),
    // A PNG of the whole screen.
    screenshot: (file) => run("import", ["-display", display, "-window", "root", file]),
    // The RGB bytes of this rectangle of the screen, row by row, with the rectangle.
    async capture({ x, y, width, height }) {
      const { stdout } = await run("import", ["-display", display, "-window", "root", "-crop",
                                              `${width}x${height}+${x}+${y}`, "-depth", "8", "rgb:-"],
                                   { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
      return { x, y, width, height, pixels: stdout };
    },
    stop,
  };
}
