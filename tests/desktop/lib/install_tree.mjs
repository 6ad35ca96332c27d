// The per-user install tree of a test user, laid out by `cmake --install` of the build under test
// exactly as a user's install is: <root>/<version>/bin/kivostall-desktop and <root>/current.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { buildDir } from "./program.mjs";

// The install root the build was configured with; a leading "~/" is the user's home.
function rootSetting() {
  const cache = fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8");
  return /^KIVO_INSTALL_ROOT:[A-Z]+=(.*)$/m.exec(cache)[1];
}

// Where the build's program keeps the versions it installs for a user whose home is `home`.
export function installRootOf(home) {
  const setting = rootSetting();
  return setting.startsWith("~/") ? path.join(home, setting.slice(2)) : setting;
}

export function installTree(user) {
  const home = user.env.HOME;
  const setting = rootSetting();
  // A tree outside the test user's home would be a real user's.
  if (!setting.startsWith("~/")) throw new Error(`the install root ${setting} is not in the home folder`);
  const { DESTDIR, ...env } = process.env;
  execFileSync("cmake", ["--install", buildDir], { env: { ...env, HOME: home }, stdio: ["ignore", "ignore", "pipe"] });
  const root = installRootOf(home);
  const tree = {
    root,
    current: () => fs.readlinkSync(path.join(root, "current")),
    // Every entry of the root, hidden ones (an unpack in progress) included.
    entries: () => fs.readdirSync(root).sort(),
    program: (version) => path.join(root, version, "bin/kivostall-desktop"),
  };
  tree.installedVersion = tree.current();
  return tree;
}
