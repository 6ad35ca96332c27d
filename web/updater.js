// The update banner: mirrors the native update status and offers "Update & restart" and "Later".
(() => {
  "use strict";

  const shell = window.__kivoShell;
  const banner = document.getElementById("banner");
  const title = document.getElementById("title");
  const detail = document.getElementById("detail");
  const install = document.getElementById("install");
  const later = document.getElementById("later");
  const progress = document.getElementById("progress");

  const busyPhases = new Set(["downloading", "waiting", "installing"]);
  let lastStatus = null;
  let installRequested = false;

  function titleFor(status) {
    switch (status.phase) {
      case "downloading":
        return status.progress === null
          ? "Downloading update\u2026"
          : `Downloading update \u00b7 ${status.progress}%`;
      case "waiting":
        return "Your update is ready";
      case "installing":
        return "Installing update\u2026";
      default:
        return `kivo.stall ${status.version} is ready`;
    }
  }

  function setInstallLabel(text, arrow) {
    install.textContent = text;
    if (arrow) {
      const mark = document.createElement("span");
      mark.className = "arrow";
      mark.setAttribute("aria-hidden", "true");
      mark.textContent = "\u2197";
      install.append(mark);
    }
  }

  function renderStatus(status) {
    lastStatus = status;
    const busy = busyPhases.has(status.phase);
    if (status.phase === "error") installRequested = false;

    banner.hidden = status.version === "";
    title.textContent = titleFor(status);
    detail.textContent = status.message;
    detail.hidden = status.message === "";
    install.disabled = busy || installRequested;
    later.disabled = busy || installRequested;
    if (status.phase === "error") setInstallLabel("Retry update ", true);
    else if (busy) setInstallLabel("Updating\u2026", false);
    else setInstallLabel("Update & restart ", true);

    progress.hidden = status.phase !== "downloading";
    if (status.progress === null) progress.removeAttribute("value");
    else progress.value = status.progress;
  }

  function showStartFailure() {
    if (lastStatus === null) return;
    installRequested = false;
    renderStatus({ ...lastStatus, phase: "error", message: "Could not start the update. Please retry." });
  }

  install.addEventListener("click", () => {
    if (installRequested || install.disabled) return;
    installRequested = true;
    install.disabled = true;
    later.disabled = true;
    Promise.resolve(shell.invoke("update_install")).catch(showStartFailure);
  });

  later.addEventListener("click", () => {
    Promise.resolve(shell.invoke("update_dismiss")).catch(showStartFailure);
  });

  const channel = new shell.Channel();
  channel.onmessage = renderStatus;
  Promise.resolve(shell.invoke("update_ready", { channel })).then(renderStatus, () => {
    banner.hidden = true;
  });
})();
