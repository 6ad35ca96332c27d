// What the dialog measurements watch on the X screen: bench/kivo_screen_pixel_watch, which tells
// when a pixel of the screen first shows a colour, the spots they watch, and the market page's own
// paint of a square at a spot, the floor of every paint that the program's popover makes there.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";

const watchTimeoutMs = 20_000;

// ask(x, y, colour, {absent}) starts watching the pixel; the answer's seen() gives the wall-clock
// time it first showed the colour (or, with absent, any other colour). guarded() does the same and
// also tells how long a guard pixel had left its colour before.
export async function startPixelWatch(buildDir, env) {
  const child = spawn(path.join(buildDir, "bench/kivo_screen_pixel_watch"), [],
                      { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error("the pixel watcher ended");
    return value;
  };
  if ((await next()) !== "ready") throw new Error("the pixel watcher did not start");
  const request = async (line, x, y, colour, read) => {
    child.stdin.write(`${line}\n`);
    if ((await next()) !== "watching") throw new Error("the pixel watcher refused a request");
    return {
      seen: async () => {
        const answer = await next();
        if (!answer.startsWith("seen ")) throw new Error(`pixel ${x},${y} never showed ${colour}`);
        return read(answer.slice(5));
      },
    };
  };
  return {
    ask: (x, y, colour, { absent = false } = {}) =>
      request(`${x} ${y} ${colour} ${watchTimeoutMs}${absent ? " absent" : ""}`, x, y, colour, Number),
    // seen() gives [time, early ms].
    guarded: (guard, x, y, colour) =>
      request(`guard ${guard.x} ${guard.y} ${guard.colour} ${x} ${y} ${colour} ${watchTimeoutMs}`, x, y, colour,
              (text) => text.split(" ").map(Number)),
    stop: () => new Promise((resolve) => {
      child.once("exit", resolve);
      child.stdin.end();
    }),
  };
}

// The market page's own paint: from its script's request to a square of the colour over the spot
// on the screen, in ms. `inMarket` runs a script in the market page.
export async function marketPaint(watch, inMarket, { x, y, colour }) {
  const painted = await watch.ask(x, y, colour);
  const asked = await inMarket(`
    const square = document.createElement("div");
    square.id = "bench-square";
    square.style.cssText = "position: fixed; left: ${x - 20}px; top: ${y - 20}px; width: 40px; height: 40px; background: #${colour}";
    document.body.append(square);
    return performance.timeOrigin + performance.now();`);
  const paintedAt = await painted.seen();
  await inMarket('document.getElementById("bench-square").remove();');
  return paintedAt - asked;
}

// A control's spot on the screen, `dx` in from its left edge and halfway down, from its place in
// the popover over a window at the screen's origin. The caller has switched to the wallet web view.
export async function spotOf(session, control, dx, colour) {
  const rect = await session.run(`
    const rect = arguments[0].getBoundingClientRect();
    return { x: window.screenX + rect.left, y: window.screenY + rect.top + rect.height / 2 };`, control);
  return { x: Math.round(rect.x + dx), y: Math.round(rect.y), colour };
}

// A spot of the popover's backdrop clear of every card, in the market page's own colour while no
// popover covers it.
export async function backdropSpot(session) {
  await session.switchTo("market");
  const spot = await session.run("return { x: window.screenX + 20, y: window.screenY + 20 };");
  return { ...spot, colour: "ffffff" };
}
