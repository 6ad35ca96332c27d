// Runs every measurement in bench/measurements (each module exports measure({ buildDir }) and
// gives rows { name, unit, values, floor?: { name, values } }) and prints one table: the median,
// the spread (lowest to highest), the floor's median and the ratio of the two medians. The whole
// result also goes to test-artifacts/bench.json.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { median } from "./lib/stats.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// The build under measurement; the desktop helpers that start the program read the same variable.
process.env.KIVO_BUILD ??= "build/bench";
const buildDir = path.resolve(process.env.KIVO_BUILD);
const only = process.argv.slice(2);

const larger = { ns: ["µs", 1e3], "µs": ["ms", 1e3] };
const format = (value, unit) => {
  while (larger[unit] && Math.abs(value) >= 10 * larger[unit][1]) {
    value /= larger[unit][1];
    unit = larger[unit][0];
  }
  const digits = Math.abs(value) >= 100 ? 0 : Math.abs(value) >= 10 ? 1 : 2;
  return `${value.toFixed(digits)} ${unit}`;
};

const modules = fs.readdirSync(path.join(here, "measurements")).filter((name) => name.endsWith(".mjs")).sort()
  .filter((name) => only.length === 0 || only.includes(path.basename(name, ".mjs")));
const rows = [];
const failures = [];
for (const name of modules) {
  const { measure } = await import(pathToFileURL(path.join(here, "measurements", name)).href);
  process.stderr.write(`measuring ${name} ...\n`);
  try {
    rows.push(...(await measure({ buildDir })));
  } catch (error) {
    failures.push(`${name}: ${error.stack ?? error}`);
  }
}

const table = rows.map((row) => {
  const mid = median(row.values);
  const floor = row.floor ? median(row.floor.values) : null;
  return [
    row.name,
    format(mid, row.unit),
    `${format(Math.min(...row.values), row.unit)} – ${format(Math.max(...row.values), row.unit)}`,
    row.floor ? `${format(floor, row.unit)} (${row.floor.name})` : "",
    row.floor ? `${(mid / floor).toFixed(2)}` : "",
  ];
});
const header = ["measurement", "median", "spread", "floor", "ratio"];
const widths = header.map((title, column) => Math.max(title.length, ...table.map((line) => line[column].length)));
const line = (cells) => cells.map((cell, column) => cell.padEnd(widths[column])).join(" | ");
console.log(line(header));
console.log(widths.map((width) => "-".repeat(width)).join("-|-"));
for (const cells of table) console.log(line(cells));

for (const failure of failures) console.log(`failed: ${failure}`);

fs.mkdirSync("test-artifacts", { recursive: true });
fs.writeFileSync("test-artifacts/bench.json", JSON.stringify({ buildDir, rows, failures }, null, 2) + "\n");
process.exitCode = failures.length ? 1 : 0;
