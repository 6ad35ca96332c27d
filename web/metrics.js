// The frame sampler. A market page that loads this file reports, through desktop_metrics, one
// "ready" sample when the page bridge announces itself, one "frames" sample summarising the
// intervals between its visible animation frames over the following 10 seconds, and one
// "visibility" sample at each visibility change the bridge reports. Every failure is swallowed: the
// samples are a courtesy, never a reason for the page to break.
(() => {
  "use strict";

  const measuredSpanMs = 10000;

  if (window.top !== window) return;

  // An absent bridge object counts as visible: only the document and the bridge can say otherwise.
  function isPageVisible() {
    return !document.hidden && window.kivoNative?.visible !== false;
  }

  function sendSample(kind, frames = 0, median = 0, p95 = 0) {
    const sample = {
      kind,
      elapsed: performance.now(),
      frames,
      median,
      p95,
      bridge: Boolean(window.kivoNative),
      visible: isPageVisible(),
    };
    try {
      Promise.resolve(window.__kivoShell.invoke("desktop_metrics", { sample })).catch(() => {});
    } catch {
      // No invoke bridge in this page: nothing to report to.
    }
  }

  function measureFrames() {
    const start = performance.now();
    const intervals = [];
    let lastFrame = 0;

    const onFrame = (timestamp) => {
      if (isPageVisible()) {
        if (lastFrame !== 0) intervals.push(timestamp - lastFrame);
        lastFrame = timestamp;
      } else {
        lastFrame = 0;
      }
      if (timestamp - start < measuredSpanMs) {
        requestAnimationFrame(onFrame);
        return;
      }
      intervals.sort((a, b) => a - b);
      const n = intervals.length;
      const at = (share) => (n === 0 ? 0 : intervals[Math.floor(n * share)]);
      sendSample("frames", n, at(0.5), at(0.95));
    };
    requestAnimationFrame(onFrame);

    // A hidden spell is never measured as one long frame.
    window.addEventListener("kivo-native-visibility", () => {
      lastFrame = 0;
      sendSample("visibility");
    });
  }

  window.addEventListener(
    "kivo-native-ready",
    () => {
      sendSample("ready");
      measureFrames();
    },
    { once: true },
  );
})();
