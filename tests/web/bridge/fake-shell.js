// Stands in for the shell's page-side invoke bridge, run in every frame before bridge.js. It records
// every invocation with the JSON text the native side would receive, answers like the native broker
// does for the methods it answers itself, and lets a test script other answers or hold them open.
// It also records the bridge's page events and any unhandled rejection.
(() => {
  const cancelled = { code: 4001, message: "Wallet request cancelled." };
  const control = {
    calls: [],
    events: [],
    unhandled: [],
    // method -> { result } | { error } | { hold: true }
    answers: new Map(),
    held: [],
    release(index, outcome) {
      const { resolve, reject } = control.held[index];
      if ("error" in outcome) reject(outcome.error);
      else resolve(outcome.result);
    },
  };

  // The native market URL rule refuses a path that ends in "/", which the bridge lets through.
  function nativeAnswer(method, params) {
    if (window.location.pathname.endsWith("/")) return Promise.reject(cancelled);
    if (!Array.isArray(params)) return Promise.reject({ code: -32602, message: "Invalid wallet parameters." });
    const local = { eth_chainId: "0x1237", net_version: "4663", kivo_haptic: null, kivo_navigate: null };
    return Promise.resolve(method in local ? local[method] : null);
  }

  window.__kivoShell = Object.freeze({
    invoke(command, args) {
      control.calls.push({ command, json: JSON.stringify(args), href: window.location.href });
      const scripted = control.answers.get(args?.method);
      if (scripted === undefined) return nativeAnswer(args?.method, args?.params);
      if (scripted.hold) return new Promise((resolve, reject) => control.held.push({ resolve, reject }));
      return "error" in scripted ? Promise.reject(scripted.error) : Promise.resolve(scripted.result);
    },
    Channel: class Channel {},
  });
  window.__fakeShell = control;

  for (const type of ["kivo-native-ready", "kivo-native-visibility"]) {
    window.addEventListener(type, (event) => {
      control.events.push({ type, plain: event.constructor === Event, visible: window.kivoNative?.visible });
    });
  }
  window.addEventListener("unhandledrejection", (event) => {
    control.unhandled.push(String(event.reason?.message ?? event.reason));
  });
})();
