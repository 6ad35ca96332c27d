// kivo.stall desktop: the market page bridge. The market web view runs this file at the start of every
// document it loads, before the page's own scripts. On an allowed market page it offers the page
// `kivoNative`, a wallet provider whose requests go to the native wallet broker; everywhere else it
// leaves the page untouched. Its checks only shape what the page sees: the native side checks every
// request again with its own market URL rule.
(() => {
  "use strict";

  // The build writes the market site's origin (scheme and host) here; it is the same setting as the
  // native market URL rule and the market window's start page.
  const marketOrigin = "__KIVO_MARKET_ORIGIN__";
  const pendingLimit = 32;
  const marketPath =
    /^\/(?:market|market2|kivostall2)(?:\/(?:inventory|profile|create|studio|docs|quests|terms|privacy|delete-account)|\/packs\/[a-z0-9-]+|\/card\/[a-z0-9-]+\/[1-9][0-9]{0,77}|\/u\/[a-zA-Z0-9_@-]+)?\/?$/;
  const fallbackMessage = "The local wallet could not complete this request.";

  function isMarketPageUrl(address, origin) {
    try {
      // A "." or ".." part, plain or percent-encoded, anywhere in the address could make a path that
      // looks allowed here resolve to another one elsewhere, so such addresses are never allowed.
      const parts = decodeURIComponent(address).split(/[/?#]/);
      if (parts.some((part) => part === "." || part === "..")) return false;
      const url = new URL(address);
      return (
        url.origin === origin && url.username === "" && url.password === "" && marketPath.test(url.pathname)
      );
    } catch {
      return false;
    }
  }

  // Asked again at every use: the page can change its address without loading a new document.
  function isEligible() {
    return window.top === window && isMarketPageUrl(window.location.href, marketOrigin);
  }

  if (!isEligible()) return;

  // The shell's invoke bridge is looked up at each call: it need not exist yet when this script starts.
  // Whatever it does, the caller gets a promise; a missing or throwing bridge becomes a rejection.
  function invokeWalletRequest(method, params) {
    return new Promise((resolve) => resolve(window.__kivoShell.invoke("wallet_request", { method, params })));
  }

  function toProviderError(failure) {
    const error = new Error(typeof failure?.message === "string" ? failure.message : fallbackMessage);
    error.code = typeof failure?.code === "number" ? failure.code : -32000;
    return error;
  }

  let pendingCount = 0;

  // `params` defaults only when left out; null and every other value reach the native side unchanged.
  // A call without a request object, or one whose members cannot be read, is refused here as the
  // native side refuses arguments it cannot decode.
  async function request(args) {
    if (!isEligible()) throw toProviderError({ code: 4001, message: "Open kivo.stall to use this wallet." });
    if (Object(args) !== args) throw toProviderError();
    let method;
    let params;
    try {
      ({ method, params = [] } = args);
    } catch {
      throw toProviderError();
    }
    if (pendingCount >= pendingLimit) {
      throw toProviderError({ code: -32005, message: "Too many pending wallet requests." });
    }
    pendingCount += 1;
    try {
      return await invokeWalletRequest(method, params);
    } catch (failure) {
      throw toProviderError(failure);
    } finally {
      pendingCount -= 1;
    }
  }

  const listeners = new Map();

  const provider = {
    request,
    on(name, listener) {
      // A non-function would throw in the middle of every later dispatch of its event.
      if (typeof listener === "function") {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(listener);
      }
      return provider;
    },
    removeListener(name, listener) {
      listeners.get(name)?.delete(listener);
      return provider;
    },
  };

  const kivoNative = {
    version: 1,
    visible: true,
    provider,
    openWallet: () => request({ method: "kivo_openWallet" }),
    disconnect: () => request({ method: "kivo_disconnect" }),
    transactionSaved: (record) => request({ method: "kivo_transactionSaved", params: [record] }),
    haptic() {},
  };

  function onDesktopEvent({ name, value }) {
    if (!isEligible()) return;
    if (name === "visibilityChanged" && typeof value === "boolean") {
      kivoNative.visible = value;
      window.dispatchEvent(new Event("kivo-native-visibility"));
    }
    // A throwing listener ends the dispatch: later listeners of this event are not called.
    for (const listener of [...(listeners.get(name) ?? [])]) listener(value);
  }

  // Same-document address changes never pass the native navigation hook, so the native side hears
  // of them here and cancels the requests that belong to the page the user left.
  function reportNavigation() {
    invokeWalletRequest("kivo_navigate", []).catch(() => {});
  }

  function hookHistory() {
    for (const name of ["pushState", "replaceState"]) {
      const replaced = window.history[name];
      window.history[name] = function (state, unused, url) {
        const before = window.location.href;
        const result = replaced.call(this, state, unused, url);
        if (window.location.href !== before) reportNavigation();
        return result;
      };
    }
    window.addEventListener("popstate", reportNavigation);
  }

  // The market's own profile button asks an outside wallet to connect; in the desktop program the
  // local wallet opens instead. Its "Connect wallet" form stays the page's own.
  function onProfileClick(event) {
    const button = event.target instanceof Element ? event.target.closest("button.hud-profile") : null;
    if (button === null || button.getAttribute("aria-label") === "Connect wallet") return;
    event.preventDefault();
    event.stopImmediatePropagation();
    kivoNative.openWallet().catch(() => {});
  }

  function metaContent(name) {
    for (const meta of document.getElementsByTagName("meta")) {
      if (meta.getAttribute("name") === name) return meta.getAttribute("content");
    }
    return null;
  }

  function install() {
    if (!isEligible()) return;
    if (metaContent("kivo-product") !== "market2" || metaContent("kivo-native-policy") !== "2") return;
    window.kivoNative = kivoNative;
    window.__kivoDesktopEvent = onDesktopEvent;
    hookHistory();
    document.addEventListener("click", onProfileClick, true);
    window.dispatchEvent(new Event("kivo-native-ready"));
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
