// What a text field shows on the X screen of having the keyboard focus: the focus ring drawn just
// outside its box and the caret blinking inside it. Both are read from captures of the screen
// around the field, as a person would see them; a page can hold the field as its active element
// while its engine draws neither.
import { execFileSync } from "node:child_process";
import path from "node:path";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The ring's width and offset are a few pixels; this much of the screen around the box holds it.
const margin = 8;
// The ring rounds the field's corners: only the straight run of each side is looked at.
const corner = 12;

// "#rrggbb" as [r, g, b].
export const rgbOf = (hex) => [1, 3, 5].map((at) => parseInt(hex.trim().slice(at, at + 2), 16));

const pixelAt = (capture, x, y) => {
  const at = ((y - capture.y) * capture.width + (x - capture.x)) * 3;
  return capture.pixels.subarray(at, at + 3);
};
const isNear = (rgb, colour, tolerance) =>
  rgb.every((value, channel) => Math.abs(value - colour[channel]) <= tolerance);
const brightness = (rgb) => rgb[0] + rgb[1] + rgb[2];

// The share of the emptiest side of the box [left, top, right, bottom) along which a pixel of the
// ring's colour lies within a few pixels outside the box.
function ringCoverage(capture, [left, top, right, bottom], colour) {
  const outside = [1, 2, 3, 4, 5];
  const sides = [
    { from: left, to: right, at: (along, out) => [along, top - out] },
    { from: left, to: right, at: (along, out) => [along, bottom - 1 + out] },
    { from: top, to: bottom, at: (along, out) => [left - out, along] },
    { from: top, to: bottom, at: (along, out) => [right - 1 + out, along] },
  ];
  return Math.min(...sides.map(({ from, to, at }) => {
    let hits = 0;
    let points = 0;
    for (let along = from + corner; along < to - corner; along += 2) {
      points++;
      if (outside.some((out) => isNear(pixelAt(capture, ...at(along, out)), colour, 48))) hits++;
    }
    return hits / points;
  }));
}

// The caret's blink from one capture to the next, when the only change inside the box is a thin
// upright line of the text's colour appearing or going (nothing else in a still field blinks):
// whether the line shows in the capture before, else null.
function caretBlink(before, after, [left, top, right, bottom], textColour) {
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  let brightest = null;
  let shownBefore = false;
  for (let y = top + 2; y < bottom - 2; y++) {
    for (let x = left + 2; x < right - 2; x++) {
      const [one, other] = [pixelAt(before, x, y), pixelAt(after, x, y)];
      if (Math.abs(brightness(one) - brightness(other)) < 96) continue;
      [minX, minY, maxX, maxY] = [Math.min(minX, x), Math.min(minY, y), Math.max(maxX, x), Math.max(maxY, y)];
      const lit = brightness(one) > brightness(other) ? one : other;
      if (!brightest || brightness(lit) > brightness(brightest)) [brightest, shownBefore] = [lit, lit === one];
    }
  }
  const line = brightest !== null && maxX - minX <= 2 && maxY - minY >= 8 && isNear(brightest, textColour, 64);
  return line ? { shownBefore } : null;
}

function savePng(capture, file) {
  execFileSync("convert", ["-size", `${capture.width}x${capture.height}`, "-depth", "8", "rgb:-", file],
               { input: capture.pixels });
}

// Captures the screen around the field's box until it has shown the ring and a caret that has
// blinked, for at most `timeoutMs`, and answers what it saw: { ring, caret }. The first capture is
// saved as `<name>-first.png` under `artifacts`, the two either side of the blink as
// `<name>-caret-shown.png` and `<name>-caret-hidden.png`, and without a blink the last capture
// as `<name>-last.png`.
export async function watchFieldFocus(screen, box, { ringColour, textColour }, artifacts, name,
                                      timeoutMs = 20_000) {
  const save = (capture, what) => savePng(capture, path.join(artifacts, `${name}-${what}.png`));
  const area = { x: box[0] - margin, y: box[1] - margin,
                 width: box[2] - box[0] + 2 * margin, height: box[3] - box[1] + 2 * margin };
  let last = await screen.capture(area);
  save(last, "first");
  let ring = ringCoverage(last, box, ringColour) >= 0.9;
  let caret = false;
  for (const deadline = Date.now() + timeoutMs; !(ring && caret) && Date.now() < deadline;) {
    await sleep(150);
    const next = await screen.capture(area);
    ring ||= ringCoverage(next, box, ringColour) >= 0.9;
    const blink = caret ? null : caretBlink(last, next, box, textColour);
    if (blink) {
      caret = true;
      save(blink.shownBefore ? last : next, "caret-shown");
      save(blink.shownBefore ? next : last, "caret-hidden");
    }
    last = next;
  }
  if (!caret) save(last, "last");
  return { ring, caret };
}
