// Debian's chromium as every browser-level page test starts it: headless, on a fresh temporary
// profile, and without the background connections this machine's closed network refuses. `args`
// adds switches a bed needs.
import { chromium } from "playwright-core";

export function launchChromium({ args = [] } = {}) {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...args,
    ],
  });
}
