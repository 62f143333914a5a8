// The browser side of the web tests: a plain static server (python3 -m
// http.server on 127.0.0.1) over a folder, and Debian's chromium (or
// $CHROMIUM), headless, driven by playwright-core.
"use strict";

const { chromium } = require("playwright-core");
const { spawn } = require("child_process");

// Serves `dir` on a free port: { server, port } once it listens.
async function StartStaticServer(dir) {
  const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir],
                       { stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    server.stdout.on("data", (d) => {
      const m = /port (\d+)/.exec(String(d));
      if (m) resolve(m[1]);
    });
    server.on("exit", () => reject(new Error("the static server did not start")));
  });
  return { server, port };
}

// A headless chromium with its profile in `profile`; `extra` adds
// playwright's context options (viewport, downloads).
async function LaunchChromium(profile, extra = {}) {
  // chromium's sandbox refuses to run as root.
  const isRoot = process.getuid && process.getuid() === 0;
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "chromium",
    headless: true,
    chromiumSandbox: !isRoot,
    args: ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run"],
    ...extra,
  });
}

module.exports = { StartStaticServer, LaunchChromium };
