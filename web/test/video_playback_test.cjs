// veltrix-render's videos in a real browser: Debian's chromium, driven by
// playwright-core, loads each clip from a plain static server in a <video>
// element, waits for its first frame, draws it to a canvas and reads it
// back; the pixels are compared with that frame's --raw through its --dac.
// A lossless WebM (VP9 or AV1 in RGB) comes back exact; lossy MP4 (H.264
// High 4:4:4) and WebM (VP9 or AV1 4:4:4) stay close; an animated WebP,
// in an <img>, is exact. An MP4 made --lossless (H.264 in
// RGB) is not played right by chromium and is left out.
//
//   node video_playback_test.cjs --build build --assets assets
"use strict";

const { StartStaticServer, LaunchChromium } = require("./browser_session.cjs");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const options = { build: "build", assets: "assets" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const render = path.resolve(options.build, "veltrix-render");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltrix-video-test-"));

let failures = 0;
function Check(what, problem) {
  if (problem) {
    failures += 1;
    console.log(`FAIL ${what}: ${problem}`);
  } else {
    console.log(`ok   ${what}`);
  }
}

const view = ["torus", "env09", "--keys", "6", "--angles", "30,10,0"];
const turn = ["--turntable", "35", "--spin", "3,5,0", "--fps", "35"];
function Render(args) {
  execFileSync(render, [...view, ...args], { cwd: path.resolve(options.assets), stdio: ["ignore", "ignore", "inherit"] });
}

// The first frame as RGB, from the palette indices and the 6-bit DAC.
Render(["--raw", path.join(work, "first.raw"), "--dac", path.join(work, "first.dac")]);
const raw = fs.readFileSync(path.join(work, "first.raw"));
const dac = fs.readFileSync(path.join(work, "first.dac"));
const expected = Buffer.alloc(320 * 200 * 3);
for (let i = 0; i < 320 * 200; ++i)
  for (let c = 0; c < 3; ++c) {
    const v = dac[3 * raw[i] + c] & 63;
    expected[3 * i + c] = (v << 2) | (v >> 4);
  }

// name | options | greatest mean difference (of 255): lossy edges may
// differ much in a few pixels
const clips = [
  ["exact.webm", ["--lossless"], 0],
  ["exact-av1.webm", ["--lossless", "--codec", "av1"], 0],
  ["turn.webm", [], 1.5],
  ["av1.webm", ["--codec", "av1"], 1.5],
  ["turn.mp4", [], 1.5],
  ["turn.webp", [], 0],
];
for (const [name, extra] of clips) Render([...turn, ...extra, "--video", path.join(work, name)]);
fs.writeFileSync(path.join(work, "index.html"), `<!doctype html><html><body><script>
// An animated WebP is an <img>: drawn as soon as it loads, its first frame.
window.FirstPicture = (src) => new Promise((resolve) => {
  const image = new Image();
  image.onerror = () => resolve({ error: "the picture does not load" });
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    g.drawImage(image, 0, 0);
    const rgba = g.getImageData(0, 0, canvas.width, canvas.height).data;
    resolve({ width: canvas.width, height: canvas.height, duration: 1, rgba: Array.from(rgba) });
  };
  image.src = src;
});
window.FirstFrame = (src) => src.endsWith(".webp") ? window.FirstPicture(src) : new Promise((resolve) => {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  video.onerror = () => resolve({ error: video.error ? video.error.code + " " + video.error.message : "error" });
  video.onloadeddata = () => {
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    g.drawImage(video, 0, 0);
    const rgba = g.getImageData(0, 0, canvas.width, canvas.height).data;
    resolve({ width: canvas.width, height: canvas.height, duration: video.duration, rgba: Array.from(rgba) });
  };
  video.src = src;
});
</script></body></html>`);

async function Main() {
  const { server, port } = await StartStaticServer(work);
  const context = await LaunchChromium(fs.mkdtempSync(path.join(work, "profile-")));
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    for (const [name, , meanLimit] of clips) {
      const got = await page.evaluate((src) => window.FirstFrame(src), name);
      if (got.error) {
        Check(`${name} plays`, got.error);
        continue;
      }
      Check(`${name} plays at 320 x 200 for 1 s`, got.width !== 320 || got.height !== 200 ? `${got.width} x ${got.height}`
        : Math.abs(got.duration - 1) > 0.05 ? `${got.duration} s` : "");
      let sum = 0, most = 0;
      for (let i = 0; i < 320 * 200; ++i)
        for (let c = 0; c < 3; ++c) {
          const d = Math.abs(got.rgba[4 * i + c] - expected[3 * i + c]);
          sum += d;
          most = Math.max(most, d);
        }
      const mean = sum / (320 * 200 * 3);
      console.log(`     ${name}: first frame differs by ${mean.toFixed(3)} on average, ${most} at most`);
      Check(`${name}'s first frame`, mean > meanLimit || (meanLimit === 0 && most > 0)
        ? `a mean difference of ${mean.toFixed(3)} (limit ${meanLimit}), ${most} at most` : "");
    }
  } finally {
    await context.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures > 0) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
}

Main().catch((e) => {
  console.log(`FAIL ${e.stack || e}`);
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(1);
});
