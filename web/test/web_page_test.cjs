// The page in a real browser against the native renderer: Debian's
// chromium, driven by playwright-core, loads build-web/ from a plain static
// server (python3 -m http.server on 127.0.0.1), takes keys, drops and a
// file button as a user gives them, and every frame it draws is compared,
// byte for byte, with what native veltrix-render gives for the same object,
// map, keys and angles: the 64000 palette indices, the 768 DAC bytes, and
// the canvas's RGBA against the DAC's expansion.
//
//   node web_page_test.cjs --web build-web --build build --assets assets [--screenshot FILE]
"use strict";

const { StartStaticServer, LaunchChromium } = require("./browser_session.cjs");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const options = { web: "build-web", build: "build", assets: "assets", screenshot: "", shots: "" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const root = path.resolve(options.web);
const render = path.resolve(options.build, "veltrix-render");
const bench = path.resolve(options.build, "veltrix-bench");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltrix-web-test-"));

// ---- Files the test loads: the assets, a second map, broken files ----

// A GIF87a of 65 x 65 pixels with a 256-entry colour table, its LZW stream
// written as 9-bit literals with a clear code every 254 of them.
function MakeGif(pixel, colour) {
  const out = [...Buffer.from("GIF87a"), 65, 0, 65, 0, 0xf7, 0, 0];
  for (let i = 0; i < 256; ++i) out.push(...colour(i));
  out.push(0x2c, 0, 0, 0, 0, 65, 0, 65, 0, 0, 8);
  const codes = [];
  for (let i = 0; i < 65 * 65; ++i) {
    if (i % 254 === 0) codes.push(256);
    codes.push(pixel(i % 65, Math.floor(i / 65)));
  }
  codes.push(257);
  const bytes = [];
  let buffer = 0, bits = 0;
  for (const c of codes) {
    buffer |= c << bits;
    for (bits += 9; bits >= 8; bits -= 8, buffer >>= 8) bytes.push(buffer & 255);
  }
  if (bits > 0) bytes.push(buffer & 255);
  for (let i = 0; i < bytes.length; i += 255) out.push(Math.min(255, bytes.length - i), ...bytes.slice(i, i + 255));
  out.push(0, 0x3b);
  return Buffer.from(out);
}

const files = {
  "torus.plg": fs.readFileSync(path.join(options.assets, "torus.plg")),
  "env09.gif": fs.readFileSync(path.join(options.assets, "env09.gif")),
  "dense.plg": fs.readFileSync(path.join(options.assets, "dense.plg")),
  "cube.plg": fs.readFileSync(path.join(options.assets, "cube.plg")),
  "rings.gif": MakeGif((x, y) => ((x * x + y * y) >> 3) & 255, (i) => [i, (i * 3) & 255, 255 - i]),
};
// An object that ends before its points do, and a map of the wrong kind.
files["broken.plg"] = Buffer.from(files["torus.plg"].toString("latin1").split(/\r?\n|\r/).slice(0, 4).join("\r\n") + "\r\n", "latin1");
files["later.gif"] = Buffer.concat([Buffer.from("GIF89a"), files["rings.gif"].subarray(6)]);

// Meshes of every format the command line reads, from make_knot; a glTF
// whose buffer is a file of its own; pictures of every picture format from
// ImageMagick (a plasma, many colours, and a swirl with an alpha channel).
const knot = path.resolve(options.build, "make_knot");
const kMeshFormats = ["obj", "stl", "ply", "off", "gltf", "glb", "3ds", "dae", "fbx"];
for (const f of kMeshFormats) {
  execFileSync(knot, [path.join(work, `knot.${f}`), "--segments", "24", "--sides", "6"]);
  files[`knot.${f}`] = fs.readFileSync(path.join(work, `knot.${f}`));
}
execFileSync(knot, [path.join(work, "cube.ply"), "--cube", "--format", "ply-ascii"]);
files["cube.ply"] = fs.readFileSync(path.join(work, "cube.ply"));
{
  const gltf = JSON.parse(files["knot.gltf"].toString("utf8"));
  const uri = gltf.buffers[0].uri;
  files["parts.bin"] = Buffer.from(uri.slice(uri.indexOf(",") + 1), "base64");
  gltf.buffers[0].uri = "parts.bin";
  files["parts.gltf"] = Buffer.from(JSON.stringify(gltf));
}
const kPictureFormats = ["png", "jpg", "bmp", "tga", "gif", "webp"];
execFileSync("convert", ["-size", "120x90", "-seed", "7", "plasma:fractal", path.join(work, "plasma.png")]);
execFileSync("convert", ["-size", "72x56", "gradient:orange-navy", "-swirl", "120", "-alpha", "set", "-channel", "A",
                         "-evaluate", "set", "60%", "+channel", path.join(work, "swirl.png")]);
for (const f of kPictureFormats) {
  if (f !== "png") execFileSync("convert", [path.join(work, "plasma.png"), path.join(work, `plasma.${f}`)]);
  files[`plasma.${f}`] = fs.readFileSync(path.join(work, `plasma.${f}`));
}
files["swirl.png"] = fs.readFileSync(path.join(work, "swirl.png"));
execFileSync("convert", [path.join(work, "swirl.png"), "-define", "webp:lossless=true", path.join(work, "swirl.webp")]);
files["swirl.webp"] = fs.readFileSync(path.join(work, "swirl.webp"));
// A glTF whose mesh is Draco-compressed (KHR_draco_mesh_compression), by
// Debian's draco_transcoder, and one whose compressed bytes are damaged.
execFileSync("draco_transcoder", ["-i", path.join(work, "knot.glb"), "-o", path.join(work, "draco.glb")], { stdio: "ignore" });
files["draco.glb"] = fs.readFileSync(path.join(work, "draco.glb"));
{
  const damaged = Buffer.from(files["draco.glb"]);
  const at = damaged.indexOf("DRACO", 20, "latin1");
  damaged.fill(0xa5, at + 12, Math.min(damaged.length, at + 60));
  files["damaged_draco.glb"] = damaged;
}

// Refused files: of each kind cut short, empty, of another format than
// its name says, and the fuzz regressions (a selector byte, then the file).
files["cut.stl"] = files["knot.stl"].subarray(0, 300);
files["cut.glb"] = files["knot.glb"].subarray(0, 500);
files["cut.png"] = files["plasma.png"].subarray(0, 200);
files["cut.webp"] = files["plasma.webp"].subarray(0, 60);
files["cut.jpg"] = files["plasma.jpg"].subarray(0, 20);
files["empty.obj"] = Buffer.alloc(0);
files["empty.png"] = Buffer.alloc(0);
files["notes.stl"] = Buffer.from("these are not the triangles you are looking for\n".repeat(4));
files["photo.jpg"] = Buffer.from("plain text, not a picture\n");
files["lonely.gltf"] = files["parts.gltf"];  // its buffer is not in the drop
const kSelectors = ["obj", "stl", "ply", "off", "gltf", "glb", "3ds", "dae", "fbx"];
const regressions = path.resolve(__dirname, "../../tests/fuzz/regressions/mesh_import");
const kRegressions = fs.existsSync(regressions) ? fs.readdirSync(regressions).filter((n) => n.endsWith(".bin")).sort() : [];
for (const n of kRegressions) {
  const bytes = fs.readFileSync(path.join(regressions, n));
  if (bytes.length < 1 || bytes[0] >= kSelectors.length) continue;
  files[`${n.replace(/\.bin$/, "")}.${kSelectors[bytes[0]]}`] = bytes.subarray(1);
}

// A cube with texture coordinates and its own texture (plasma.png,
// embedded): modes 9 and 0 show the texture, with the file's coordinates.
{
  const corners = [[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1], [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]];
  const quads = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]];
  const xyz = new Float32Array(72), uv = new Float32Array(48), index = new Uint16Array(36);
  quads.forEach((q, f) => {
    q.forEach((c, k) => {
      xyz.set(corners[c], 12 * f + 3 * k);
      uv.set([[0, 1], [1, 1], [1, 0], [0, 0]][k], 8 * f + 2 * k);
    });
    index.set([0, 1, 2, 0, 2, 3].map((k) => 4 * f + k), 6 * f);
  });
  const buffer = Buffer.concat([xyz, uv, index].map((a) => Buffer.from(a.buffer)));
  files["textured.gltf"] = Buffer.from(JSON.stringify({
    asset: { version: "2.0" }, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, indices: 2, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
    textures: [{ source: 0 }], images: [{ uri: "data:image/png;base64," + files["plasma.png"].toString("base64") }],
    buffers: [{ byteLength: buffer.length, uri: "data:application/octet-stream;base64," + buffer.toString("base64") }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 288 }, { buffer: 0, byteOffset: 288, byteLength: 192 },
                  { buffer: 0, byteOffset: 480, byteLength: 72 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 24, type: "VEC3", min: [-1, -1, -1], max: [1, 1, 1] },
                { bufferView: 1, componentType: 5126, count: 24, type: "VEC2" },
                { bufferView: 2, componentType: 5123, count: 36, type: "SCALAR" }],
  }));
}

// A large binary STL for the speed figure: 200,000 triangles.
execFileSync(knot, [path.join(work, "large.stl"), "--segments", "500", "--sides", "200"]);
files["large.stl"] = fs.readFileSync(path.join(work, "large.stl"));

for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(work, name), bytes);

// ---- Native references ----

const nativeCache = new Map();
function Native(object, map, keys, angles, detail = 1) {
  const id = [object, map, keys, angles.join(","), detail].join("|");
  if (!nativeCache.has(id)) {
    const raw = path.join(work, "frame.raw"), dac = path.join(work, "frame.dac");
    execFileSync(render, [object, map, "--keys", keys, "--angles", angles.join(","), "--raw", raw, "--dac", dac,
                          "--detail", String(detail)],
                 { cwd: work, stdio: ["ignore", "ignore", "inherit"] });
    nativeCache.set(id, { raw: fs.readFileSync(raw), dac: fs.readFileSync(dac) });
  }
  return nativeCache.get(id);
}
function NativeError(object, map) {
  try {
    execFileSync(render, [object, map, "--raw", path.join(work, "unused.raw")], { cwd: work, stdio: "pipe" });
    return "";
  } catch (e) {
    return (String(e.stderr).trim().split("\n")[0] || String(e.stdout).trim()).trim();
  }
}
// veltrix-render's --dump-model and --dump-map of the files, or its message.
function NativeDump(object, map, extra = []) {
  const model = path.join(work, "native-model.txt"), mapDump = path.join(work, "native-map.bin");
  execFileSync(render, [object, map, "--dump-model", model, "--dump-map", mapDump, ...extra], { cwd: work, stdio: "pipe" });
  return { model: fs.readFileSync(model, "utf8"), map: fs.readFileSync(mapDump) };
}
// The native refusal: the last line veltrix-render writes on standard
// error (a library's own report may come before it), run in `cwd`.
function NativeRefusal(object, map, cwd = work) {
  try {
    execFileSync(render, [object, map, "--raw", path.join(work, "unused.raw")], { cwd, stdio: "pipe" });
    return "";
  } catch (e) {
    const lines = String(e.stderr).trim().split("\n").filter(Boolean);
    return (lines[lines.length - 1] || String(e.stdout).trim()).trim();
  }
}
// Whether a dropped file is taken as the map: a picture's signature.
function IsPicture(name) {
  const b = files[name];
  const starts = (text, at = 0) => b.length >= at + text.length && b.subarray(at, at + text.length).equals(Buffer.from(text, "latin1"));
  return starts("GIF8") || starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("BM") ||
         (starts("RIFF") && starts("WEBP", 8)) || /\.tga$/i.test(name);
}
function NativePalette(n) {
  const dac = path.join(work, "palette.dac");
  execFileSync(render, ["--palette", String(n), "--dac", dac], { cwd: work });
  return fs.readFileSync(dac);
}

// The frame as the screen shows it: 6-bit DAC components to 8 bits.
function Expand(raw, dac) {
  const rgba = Buffer.alloc(raw.length * 4);
  const c8 = (c) => ((c & 63) << 2) | ((c & 63) >> 4);
  for (let i = 0; i < raw.length; ++i) {
    rgba[4 * i] = c8(dac[3 * raw[i]]);
    rgba[4 * i + 1] = c8(dac[3 * raw[i] + 1]);
    rgba[4 * i + 2] = c8(dac[3 * raw[i] + 2]);
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}
// The loop's frame-rate marks, as RunLoop stores them: each byte of the
// 320 x 200 frame as a K x K block at detail K.
function WithMarks(raw, rate, detail = 1) {
  const marked = Buffer.from(raw);
  const mark = (offset) => {
    const x = (offset % 320) * detail, y = Math.floor(offset / 320) * detail;
    for (let row = y; row < y + detail; ++row) marked.fill(255, row * 320 * detail + x, row * 320 * detail + x + detail);
  };
  for (let i = 320; i <= 400; i += 10) mark(i);
  if (rate >= 0) mark(rate);
  return marked;
}
function FirstDifference(a, b) {
  if (a.length !== b.length) return `length ${a.length} vs ${b.length}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      ++count;
    }
  return count === 0 ? "" : `${count} bytes differ, the first at ${first} (${a[first]} vs ${b[first]})`;
}

// ---- Results ----

let passed = 0, failed = 0;
function Check(name, problem) {
  if (problem) {
    ++failed;
    console.log(`FAIL ${name}: ${problem}`);
  } else {
    ++passed;
    console.log(`ok   ${name}`);
  }
}

// ---- The page ----

const state = (page) => page.evaluate(() => {
  const v = new Int16Array(Module.HEAP16.buffer, Module._vx_web_state(), 20);
  const n = ["ax", "ay", "az", "sx", "sy", "sz", "mode", "env", "palette", "rate", "shownX", "shownY", "shownZ",
             "shownRate", "points", "polys", "detail", "askedDetail", "shownWidth", "shownHeight"];
  return Object.fromEntries(n.map((k, i) => [k, v[i]]));
});
// The page's bytes: a pointer's contents, as base64.
async function Bytes(page, pointerFunction, length) {
  const text = await page.evaluate(([f, n]) => {
    const bytes = Module.HEAPU8.subarray(Module[f](), Module[f]() + n);
    let s = "";
    for (let i = 0; i < n; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(s);
  }, [pointerFunction, length]);
  return Buffer.from(text, "base64");
}
async function Canvas(page) {
  const text = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let s = "";
    for (let i = 0; i < data.length; i += 8192) s += String.fromCharCode(...data.subarray(i, i + 8192));
    return btoa(s);
  });
  return Buffer.from(text, "base64");
}
async function Shown(page) {
  const s = await state(page);
  return { raw: await Bytes(page, "_vx_web_screen", s.shownWidth * s.shownHeight),
           dac: await Bytes(page, "_vx_web_shown_dac", 768), canvas: await Canvas(page) };
}
function Compare(name, got, expected) {
  Check(name, ["raw", "dac"].map((k) => {
    const d = FirstDifference(got[k], expected[k]);
    return d && `${k}: ${d}`;
  }).filter(Boolean).join("; ") || (FirstDifference(got.canvas, Expand(expected.raw, expected.dac)) &&
                                    "canvas: " + FirstDifference(got.canvas, Expand(expected.raw, expected.dac))));
}

// Keys as a user types them, each taken by one pass of the running loop.
async function Type(page, keys) {
  await page.evaluate(() => Module.veltrix.resume());
  for (const k of keys) {
    if (k.length > 1) await page.keyboard.press(k);
    else await page.keyboard.type(k);
  }
  await page.waitForFunction(() => Module._vx_web_pending_keys() === 0);
  await page.evaluate(() => Module.veltrix.pause());
}
// Files dropped on the picture together, as a file manager drops them.
async function Drop(page, ...names) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, base64] of list)
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    document.getElementById("stage").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, names.map((name) => [name, files[name].toString("base64")]));
}
// The page's model and map, as --dump-model and --dump-map write them.
async function PageDump(page) {
  return { model: await page.evaluate(() => Module.UTF8ToString(Module._vx_web_dump_model())),
           map: await Bytes(page, "_vx_web_dump_map", 65 * 65 + 769) };
}
function DumpDifference(got, expected) {
  if (got.model !== expected.model) {
    const a = got.model.split("\n"), b = expected.model.split("\n");
    const i = a.findIndex((line, k) => line !== b[k]);
    return `model line ${i + 1}: "${a[i]}" vs "${b[i]}"`;
  }
  const d = FirstDifference(got.map, expected.map);
  return d && `map: ${d}`;
}
// Drops files (or opens them with the button) and waits, the loop
// running, until the page has taken the last of them.
async function Load(page, how, names) {
  await page.evaluate(() => Module.veltrix.resume());
  if (how === "drop") {
    await Drop(page, ...names);
  } else {
    await page.setInputFiles("#file", names.map((name) => ({ name, mimeType: "application/octet-stream",
                                                            buffer: files[name] })));
  }
  await page.waitForFunction(() => Module.veltrix.loading === 0 && Module._vx_web_pending_drops() === 0, null,
                             { timeout: 120000, polling: 5 });
  await page.evaluate(() => Module.veltrix.pause());
  return page.evaluate(() => document.getElementById("status").textContent);
}
async function WaitForStatus(page, expected) {
  await page.evaluate(() => Module.veltrix.resume());
  await page.waitForFunction((t) => document.getElementById("status").textContent === t, expected, { timeout: 10000 })
    .catch(() => {});
  await page.evaluate(() => Module.veltrix.pause());
  return page.evaluate(() => document.getElementById("status").textContent);
}

const kAngles = [[0, 0, 0], [50, 0, 20], [123, 231, 17], [359, 90, 271]];
const kModes = "1234567890";
const kModeNames = ["dots", "wireframe", "smooth-wireframe", "flat", "gouraud", "phong", "envmap", "envmap-bilinear",
                    "texture", "texture-bilinear"];

// Frames at every angle of kAngles, against native with the same files,
// keys and detail.
async function CompareFrames(page, label, object, map, keys, detail = 1, angleList = kAngles) {
  for (const angles of angleList) {
    await page.evaluate((a) => Module._vx_web_render(...a), angles);
    Compare(`${label} at ${angles.join(",")}`, await Shown(page), Native(object, map, keys, angles, detail));
  }
}

// F12 (or the button): the downloaded PNG is the screen through the DAC,
// at the frame's size.
async function CheckScreenshot(page, how, detail) {
  const download = page.waitForEvent("download");
  if (how === "F12") await page.keyboard.press("F12");
  else await page.click("#save");
  await page.evaluate(() => Module._vx_web_pass());
  const file = await download;
  const s = await state(page);
  const expected = Expand(await Bytes(page, "_vx_web_screen", s.shownWidth * s.shownHeight), await Bytes(page, "_vx_web_dac", 768));
  const png = fs.readFileSync(await file.path());
  const picture = await page.evaluate(async (b64) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]));
    const c = document.createElement("canvas");
    c.width = bitmap.width;
    c.height = bitmap.height;
    const g = c.getContext("2d");
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < data.length; i += 8192) s += String.fromCharCode(...data.subarray(i, i + 8192));
    return { width: c.width, height: c.height, pixels: btoa(s) };
  }, png.toString("base64"));
  const size = `${picture.width} x ${picture.height}`, wanted = `${320 * detail} x ${200 * detail}`;
  Check(`${how} downloads ${file.suggestedFilename()} of ${wanted}, the screen through the DAC`,
        (/^veltrix-\d{4}\.png$/.test(file.suggestedFilename()) ? "" : "name " + file.suggestedFilename()) ||
        (size === wanted ? "" : `a picture of ${size}`) ||
        FirstDifference(Buffer.from(picture.pixels, "base64"), expected));
}

// The detail: the control and the address set K; every frame at K is
// native veltrix-render --detail K's, the rate marks K times larger; auto
// follows the page's size. The page is left at K = 1.
async function DetailTests(page, context, url) {
  let keys = "9";
  for (const [k, modes] of [["3", "1469"], ["2", "57"], ["12", "5"]]) {
    await page.selectOption("#detail", k);
    const s = await state(page);
    Check(`the detail control sets K = ${k}`, s.detail === Number(k) && s.askedDetail === Number(k) ? "" : JSON.stringify(s));
    for (const m of modes) {
      await Type(page, m);
      keys += m;
      await CompareFrames(page, `detail ${k}, key ${m}`, "torus.plg", "env09.gif", keys, Number(k),
                          k === "12" ? kAngles.slice(2, 3) : kAngles.slice(0, 2));
    }
  }
  // A pass of the live loop at K = 3: the marks as K x K blocks.
  await page.selectOption("#detail", "3");
  await Type(page, "6qwe");
  keys += "6qwe";
  await page.evaluate(() => { Module._vx_web_pass(); Module._vx_web_pass(); });
  let s = await state(page);
  const live = Native("torus.plg", "env09.gif", keys, [s.shownX, s.shownY, s.shownZ], 3);
  Compare(`detail 3: live pass at ${s.shownX},${s.shownY},${s.shownZ} with the rate marks 3 times larger (rate ${s.shownRate})`,
          await Shown(page), { raw: WithMarks(live.raw, s.shownRate, 3), dac: live.dac });
  await CheckScreenshot(page, "F12", 3);
  await Type(page, "x");
  await page.selectOption("#detail", "1");
  s = await state(page);
  Check("back to K = 1", s.detail === 1 ? "" : JSON.stringify(s));

  // The address: ?detail=5 from the start, auto following the page's
  // size, and a detail the page has not got.
  const other = await context.newPage();
  try {
    const open = async (query) => {
      await other.goto(`${url}?${query}`);
      await other.waitForSelector("body[data-ready='1']", { timeout: 30000 });
      await other.evaluate(() => Module.veltrix.pause());
    };
    await open("detail=5");
    s = await state(other);
    const control = await other.evaluate(() => document.getElementById("detail").value);
    Check("?detail=5 starts at K = 5, the control showing it", s.detail === 5 && control === "5" ? "" : `${JSON.stringify(s)}, control ${control}`);
    await CompareFrames(other, "?detail=5", "torus.plg", "env09.gif", "", 5, kAngles.slice(1, 3));
    for (const [width, height] of [[1360, 760], [700, 900], [2000, 1300]]) {
      await other.setViewportSize({ width, height });
      if (width === 1360) await open("detail=auto");
      const auto = await other.evaluate(() => {
        const stage = document.getElementById("stage");
        return Math.floor(Math.min(stage.clientWidth, stage.clientHeight * 4 / 3) * devicePixelRatio / 320);
      });
      const expected = Math.min(12, Math.max(1, auto));
      // The page takes the new size with its resize event, the loop at its next frame.
      await other.evaluate(() => Module.veltrix.resume());
      await other.waitForFunction((k) => new Int16Array(Module.HEAP16.buffer, Module._vx_web_state(), 20)[18] === 320 * k,
                                  expected, { timeout: 5000 }).catch(() => {});
      await other.evaluate(() => Module.veltrix.pause());
      s = await state(other);
      Check(`?detail=auto at ${width}x${height}: K = ${expected}, the largest whose frame fits the picture area`,
            s.detail === expected && s.askedDetail === 0 && s.shownWidth === 320 * expected ? "" : JSON.stringify(s));
    }
    await open("detail=13");
    s = await state(other);
    const message = await other.evaluate(() => document.getElementById("status").textContent);
    Check("?detail=13 is refused, K stays 1", s.detail === 1 && message.includes("detail=1..12|auto") ? "" : `${JSON.stringify(s)}, "${message}"`);
  } finally {
    await other.close();
  }
}

// Files of other formats, read in the page's import worker: the model and
// map equal native veltrix-render's, byte for byte; refused files give the
// native message and leave the scene as it was; the page fits a desktop
// and a phone; the speed of a large mesh beside native.
async function ImportTests(page, errors) {
  // Every mesh format, dropped and opened: the model as native makes it.
  let how = "drop";
  for (const f of kMeshFormats) {
    for (const name of [`knot.${f}`]) {
      const message = await Load(page, how, [name]);
      Check(`${how === "drop" ? "dropped" : "opened"} ${name}: the native model`,
            (message === `loaded ${name}` ? "" : `message "${message}"; `) +
            DumpDifference(await PageDump(page), NativeDump(name, "env09.gif")));
      how = how === "drop" ? "open" : "drop";
    }
  }
  let message = await Load(page, "drop", ["draco.glb"]);
  Check("dropped draco.glb (a Draco-compressed mesh): the native model",
        (message === "loaded draco.glb" ? "" : `message "${message}"; `) +
        DumpDifference(await PageDump(page), NativeDump("draco.glb", "env09.gif")));
  message = await Load(page, "drop", ["cube.ply"]);
  Check("dropped cube.ply (ASCII, quads): the native model", DumpDifference(await PageDump(page), NativeDump("cube.ply", "env09.gif")));
  // A buffer of its own, given in the same drop.
  message = await Load(page, "drop", ["parts.gltf", "parts.bin"]);
  Check("parts.gltf with parts.bin in the same drop: the native model",
        (message === "loaded parts.gltf" ? "" : `message "${message}"; `) +
        DumpDifference(await PageDump(page), NativeDump("parts.gltf", "env09.gif")));

  // Every picture format, as the map.
  const pictures = kPictureFormats.map((f) => `plasma.${f}`).concat(["swirl.png", "swirl.webp", "later.gif"]);
  for (const name of pictures) {
    message = await Load(page, how, [name]);
    Check(`${how === "drop" ? "dropped" : "opened"} ${name}: the native map`,
          (message === `loaded ${name}` ? "" : `message "${message}"; `) +
          DumpDifference(await PageDump(page), NativeDump("parts.gltf", name)));
    how = how === "drop" ? "open" : "drop";
  }
  // A model and its map in one drop.
  message = await Load(page, "drop", ["knot.glb", "plasma.webp"]);
  Check("knot.glb and plasma.webp dropped together: the native model and map",
        DumpDifference(await PageDump(page), NativeDump("knot.glb", "plasma.webp")));

  // A model's own texture, in the texture modes as natively.
  message = await Load(page, "drop", ["textured.gltf"]);
  await Type(page, "9");
  Check("textured.gltf in mode 9: the native model and its own texture",
        (message === "loaded textured.gltf" ? "" : `message "${message}"; `) +
        DumpDifference(await PageDump(page), NativeDump("textured.gltf", "plasma.webp", ["--keys", "9"])));
  await CompareFrames(page, "textured.gltf, key 9", "textured.gltf", "plasma.webp", "9");

  // The command line's options, from the page's address.
  for (const [query, extra] of [["flip&crease=off&up=z&dither", ["--flip", "--crease", "off", "--up", "z", "--dither"]],
                                ["crease=15&up=-x", ["--crease", "15", "--up", "-x"]]]) {
    await page.evaluate((q) => Module.veltrix.setOptions(q), query);
    message = await Load(page, "drop", ["knot.fbx", "plasma.jpg"]);
    Check(`?${query}: knot.fbx and plasma.jpg as veltrix-render ${extra.join(" ")} makes them`,
          DumpDifference(await PageDump(page), NativeDump("knot.fbx", "plasma.jpg", extra)));
  }
  Check("a wrong option value is refused", await page.evaluate(() => Module.veltrix.setOptions("crease=200")) ? "taken" : "");
  await page.evaluate(() => Module.veltrix.setOptions(""));
  await Load(page, "drop", ["knot.glb", "plasma.webp"]);

  // Refused files: the native message, and the scene stays.
  const kept = await PageDump(page);
  const refused = ["cut.stl", "cut.glb", "damaged_draco.glb", "cut.png", "cut.webp", "cut.jpg", "empty.obj", "empty.png", "notes.stl",
                   "photo.jpg", "lonely.gltf"].concat(Object.keys(files).filter((n) => kRegressions.some(
                     (r) => n.startsWith(r.replace(/\.bin$/, ".")))));
  for (const name of refused) {
    const picture = IsPicture(name);
    // Alone in its folder, as it is in the drop.
    const alone = fs.mkdtempSync(path.join(work, "alone-"));
    for (const f of ["knot.glb", "plasma.webp", name]) fs.copyFileSync(path.join(work, f), path.join(alone, f));
    const nativeMessage = picture ? NativeRefusal("knot.glb", name, alone) : NativeRefusal(name, "plasma.webp", alone);
    message = await Load(page, "drop", [name]);
    const dump = await PageDump(page);
    if (!nativeMessage) {
      // Native reads it: the page must give the same model.
      const d = DumpDifference(dump, NativeDump(picture ? "knot.glb" : name, picture ? name : "plasma.webp"));
      Check(`${name}: read as natively`, d);
      if (!d) await Load(page, "drop", ["knot.glb", "plasma.webp"]);
      continue;
    }
    // Natively faulting files too: a null pointer followed is caught in the
    // page (its memory starts at address 0), and the worker ends as the
    // child does.
    Check(`${name} refused with the native message, the scene as it was`,
          (message === nativeMessage ? "" : `page "${message}", native "${nativeMessage}"; `) + DumpDifference(dump, kept));
  }
  // The time limit: a worker that is not done in time is ended.
  await page.evaluate(() => { Module.veltrix.importSeconds = 0.001; });
  message = await Load(page, "drop", ["knot.fbx"]);
  await page.evaluate(() => { Module.veltrix.importSeconds = 60; });
  Check("an importer past its time is ended, the scene as it was",
        (message === "knot.fbx: the importer did not finish within 0.001 s" ? "" : `message "${message}"; `) +
        DumpDifference(await PageDump(page), kept));

  // The page keeps drawing the old scene while the worker reads.
  await page.evaluate(() => Module.veltrix.resume());
  // Five rounds, native veltrix-render and the page in turn (the machine
  // may be busy); the medians.
  await page.evaluate((b64) => { window.largeBytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)); },
                      files["large.stl"].toString("base64"));
  const median = (values) => values.slice().sort((x, y) => x - y)[Math.floor(values.length / 2)];
  const nativeRuns = [], reads = [], showings = [];
  let frames = 0;
  for (let r = 0; r < 5; ++r) {
    const t0 = process.hrtime.bigint();
    execFileSync(render, ["large.stl", "env09.gif", "--png", path.join(work, "large.png")], { cwd: work });
    nativeRuns.push(Number(process.hrtime.bigint() - t0) / 1e6);
    await page.evaluate(() => Module.veltrix.resume());
    const run = await page.evaluate(async () => {
      let frames = 0, counting = true;
      const count = () => { if (counting) { ++frames; requestAnimationFrame(count); } };
      requestAnimationFrame(count);
      const start = performance.now();
      await Module.veltrix.load([new File([window.largeBytes], "large.stl")]);
      const read = performance.now() - start;
      while (Module._vx_web_pending_drops() > 0) await new Promise((done) => requestAnimationFrame(done));
      const shown = performance.now() - start;
      counting = false;
      return { frames, read, shown };
    });
    await page.evaluate(() => Module.veltrix.pause());
    if (r === 0) frames = run.frames;
    reads.push(run.read);
    showings.push(run.shown);
  }
  Check("the page drew frames while the worker read large.stl", frames >= 3 ? "" : `${frames} frames`);
  const passes = { frames, read: median(reads), shown: median(showings) };
  const nativeMs = median(nativeRuns);
  const largeDump = await PageDump(page);
  Check("large.stl: the native model", DumpDifference(largeDump, NativeDump("large.stl", "plasma.webp")));

  // The page at a desktop's and a phone's size: the overlay shows every
  // line, the panel and the picture fit.
  // Drawn at the automatic detail: the picture as fine as the page allows.
  const shots = [];
  await page.selectOption("#detail", "auto");
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => Module.veltrix.resume());
    await page.waitForTimeout(300);
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const over = (id) => {
        const e = document.getElementById(id);
        return e.scrollWidth > e.clientWidth + 1 || box(id).right > window.innerWidth + 0.5;
      };
      return { page: document.documentElement.scrollWidth > window.innerWidth, console: over("console"),
               screen: box("screen").right > window.innerWidth + 0.5,
               "detail control": box("detail-control").right > window.innerWidth + 0.5 || box("detail-control").width === 0 };
    });
    Check(`at ${width}x${height} nothing runs off the right edge`,
          Object.entries(layout).filter(([, v]) => v).map(([k]) => k).join(", "));
    const file = path.join(options.shots || work, `web-page-${width}.png`);
    await page.screenshot({ path: file });
    await page.keyboard.press("h");
    await page.waitForFunction(() => document.getElementById("help").style.display === "block");
    const help = await page.evaluate(() => {
      const e = document.getElementById("help");
      const r = e.getBoundingClientRect();
      return { text: e.innerText, cut: e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1 ||
                                        r.bottom > window.innerHeight + 0.5 || r.right > window.innerWidth + 0.5 };
    });
    const expected = ["q / a, w / s, e / d", "1 to 6", "Phong", "7 / 8", "9 / 0", "+ / -", "o / p", "F12", "h / F1",
                      "Drag with the left button", "GIF87a, GIF89a, PNG, JPEG, BMP, TGA, WebP"];
    Check(`at ${width}x${height} the key overlay shows every line`,
          (help.cut ? "cut off; " : "") + expected.filter((t) => !help.text.replace(/\s+/g, " ").includes(t)).join(", "));
    const helpFile = path.join(options.shots || work, `web-keys-${width}.png`);
    await page.screenshot({ path: helpFile });
    await page.keyboard.press("h");
    await page.evaluate(() => Module.veltrix.pause());
    shots.push(file, helpFile);
  }
  await page.setViewportSize({ width: 1360, height: 760 });
  await page.selectOption("#detail", "1");
  console.log(`(screenshots: ${shots.join(", ")})`);

  // The caption names the new object as soon as it is shown.
  await Load(page, "drop", ["knot.obj"]);
  const caption = await page.evaluate(() => document.getElementById("caption").textContent);
  Check("the caption names the new object at once", caption.includes("knot") ? "" : `caption "${caption}"`);
  // Each load's lines on rows of their own.
  const panel = await page.evaluate(() => document.getElementById("console").textContent.split("\n"));
  const last = panel.lastIndexOf("Loading object...              knot has " + largeDump.model.split("\n").length) ;
  const tail = panel.slice(-4).join("\n");
  Check("a later load's lines are its own",
        /Loading object\.\.\. +knot has \d+ points and \d+ polygons\.\nComputing normals of the points\.\.\. +\d+ +% done\ncentering and normalizing the object\.\.\./.test(tail)
          ? "" : JSON.stringify(tail));
  void last;

  console.log(`\nA 200,000-triangle binary STL (large.stl), medians of 5 rounds in turn with native: the page read ` +
              `it in its worker in ${passes.read.toFixed(0)} ms and showed it after ${passes.shown.toFixed(0)} ms ` +
              `(${passes.frames} frames of the old scene meanwhile, first round); native veltrix-render loads and ` +
              `draws it in ${nativeMs.toFixed(0)} ms: ${(passes.shown / nativeMs).toFixed(2)} times.`);
}

async function Main() {
  const { server, port } = await StartStaticServer(root);
  const context = await LaunchChromium(fs.mkdtempSync(path.join(work, "profile-")), {
    viewport: { width: 1360, height: 760 },
    acceptDownloads: true,
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });
    await page.evaluate(() => Module.veltrix.pause());

    // The dialogue in the panel, as the start-up prints it.
    const panel = await page.evaluate(() => document.getElementById("console").textContent);
    Check("start-up dialogue in the panel", ["VELTRIX 3D ENGINE", "object (press enter for torus.plg):",
      "Loading enviroment map...", "torus has 800 points and 1600 polygons.", "Precomputing SIN-Tables",
      "Loading Done!"].filter((line) => !panel.includes(line)).map((l) => `missing "${l}"`).join("; "));
    // The page does not wait for a key, so nothing says so.
    Check("no \"Press a key\" where nothing waits", panel.includes("Press a key") ? "the panel says \"Press a key\"" : "");

    // The live loop turning the torus in environment mapping; the page as a
    // person sees it, for the README.
    await Type(page, "7wq");
    await page.evaluate(() => Module.veltrix.resume());
    await page.waitForTimeout(2000);
    await page.evaluate(() => Module.veltrix.pause());
    if (options.screenshot) {
      await page.screenshot({ path: options.screenshot });
      console.log(`(screenshot: ${options.screenshot})`);
    }

    // Speed, before any key changes the model: the frame cases of
    // veltrix-bench (the clear and one frame, the angles stepping by 2, 3
    // and 5 degrees), the best of five rounds each side: the machine may be
    // shared, and other work only ever adds time.
    const timing = [];
    let nativeTimes = {};
    try {
      const json = JSON.parse(execFileSync(bench, ["--benchmark_filter=^BM_Frame/[a-z-]+/torus/",
        "--benchmark_min_time=0.1", "--benchmark_repetitions=5", "--benchmark_format=json"],
        { stdio: ["ignore", "pipe", "ignore"] }));
      const scale = { ns: 0.001, us: 1, ms: 1000 };
      for (const b of json.benchmarks)
        if (b.run_type === "iteration") {
          const name = b.name.split("/")[1], t = b.real_time * scale[b.time_unit];
          nativeTimes[name] = Math.min(nativeTimes[name] || Infinity, t);
        }
    } catch (e) {
      console.log(`(no native figures: ${e.message.split("\n")[0]})`);
    }
    const rounds = {};
    for (let r = 0; r < 5; ++r)
      for (let m = 0; m < kModes.length; ++m) {
        const key = kModes.charCodeAt(m);
        if (r === 0) await page.evaluate((k) => Module._vx_web_bench(k, 300), key);  // the optimising tier
        (rounds[m] = rounds[m] || []).push(1000 * await page.evaluate((k) => Module._vx_web_bench(k, 300), key));
      }
    for (let m = 0; m < kModes.length; ++m) {
      timing.push({ name: kModeNames[m], web: Math.min(...rounds[m]), native: nativeTimes[kModeNames[m]] });
    }

    // Every mode after its key, on the default files.
    let keys = "7wq";
    for (const k of kModes) {
      await Type(page, k);
      keys += k;
      await CompareFrames(page, `key ${k} (${kModeNames[kModes.indexOf(k)]})`, "torus.plg", "env09.gif", keys);
    }
    // A sweep through every whole degree of each angle (so every entry of
    // the sine table), in Gouraud shading.
    await Type(page, "5");
    keys += "5";
    let sweep = "";
    for (let k = 0; k < 120; ++k) {
      const angles = [(3 * k) % 360, (3 * k + 1) % 360, (3 * k + 2) % 360];
      await page.evaluate((a) => Module._vx_web_render(...a), angles);
      const got = await Shown(page), expected = Native("torus.plg", "env09.gif", keys, angles);
      const d = FirstDifference(got.raw, expected.raw) || FirstDifference(got.dac, expected.dac);
      if (d && !sweep) sweep = `at ${angles.join(",")}: ${d}`;
    }
    Check("every degree of each angle, 120 frames", sweep);

    // Zoom, spin and mode keys in a row; the zoom rescales the model itself.
    for (const sequence of ["6++-", "qwe9", "x-0", "4+"]) {
      await Type(page, sequence);
      keys += sequence;
      await CompareFrames(page, `keys ${sequence}`, "torus.plg", "env09.gif", keys);
    }

    // The pointer: a drag turns the object a degree per pixel of the
    // picture (across: angle z, down: angle x), a wheel notch zooms as + does.
    await Type(page, "x");
    keys += "x";
    const box = await page.locator("#screen").boundingBox();
    const across = box.width / 320, down = box.height / 200;  // CSS pixels per picture pixel
    const still = await state(page);
    await page.evaluate(() => Module.veltrix.resume());
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 40 * across, box.y + box.height / 2 + 10 * down, { steps: 4 });
    await page.mouse.up();
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => Module._vx_web_pending_keys() === 0);
    await page.waitForTimeout(300);
    await page.evaluate(() => Module.veltrix.pause());
    const turned = await state(page);
    Check("a drag of 40 by 10 picture pixels turns z by 40 and x by 10 degrees",
          (turned.az - still.az + 360) % 360 === 40 && (turned.ax - still.ax + 360) % 360 === 10 && turned.ay === still.ay
            ? "" : `from ${still.ax},${still.ay},${still.az} to ${turned.ax},${turned.ay},${turned.az}`);
    keys += "+";
    await CompareFrames(page, "after a wheel notch up", "torus.plg", "env09.gif", keys);

    // One pass of the live loop: the frame at its own angles with the rate marks.
    await Type(page, "5qwe");
    keys += "5qwe";
    await page.evaluate(() => { Module._vx_web_pass(); Module._vx_web_pass(); });
    let s = await state(page);
    const live = Native("torus.plg", "env09.gif", keys, [s.shownX, s.shownY, s.shownZ]);
    Compare(`live pass at ${s.shownX},${s.shownY},${s.shownZ} with the rate marks (rate ${s.shownRate})`,
            await Shown(page), { raw: WithMarks(live.raw, s.shownRate), dac: live.dac });

    // O from the grey table: the copper table, until the next frame.
    await page.evaluate(() => { Module._vx_web_render(0, 0, 0); });
    await page.keyboard.type("1");
    await page.evaluate(() => Module._vx_web_pass());
    await page.keyboard.type("o");
    await page.evaluate(() => Module._vx_web_pass());
    keys += "1o";
    Check("O loads the copper table as native --palette 6 does",
          FirstDifference(await Bytes(page, "_vx_web_dac", 768), NativePalette(6)));

    // F12 and the button: a PNG of the screen in the colours of that moment.
    for (const how of ["F12", "button"]) await CheckScreenshot(page, how, 1);

    // A dropped object: mode, angles and spin stay; the zoom starts again.
    await Type(page, "0");
    keys += "0";
    await Drop(page, "dense.plg");
    Check("dropping dense.plg says so", (await WaitForStatus(page, "loaded dense.plg")) === "loaded dense.plg" ? "" : "no message");
    s = await state(page);
    Check("the dropped object is in the scene", s.points === 2000 && s.polys === 4000 && s.mode === 8 && s.env === 0 ? "" : JSON.stringify(s));
    keys = "0";
    await CompareFrames(page, "dropped dense.plg", "dense.plg", "env09.gif", keys);
    for (const k of "7563") {
      await Type(page, k);
      keys += k;
      await CompareFrames(page, `dense.plg, key ${k}`, "dense.plg", "env09.gif", keys);
    }

    // A map through the file button.
    await Type(page, "8");
    keys += "8";
    await page.setInputFiles("#file", { name: "rings.gif", mimeType: "image/gif", buffer: files["rings.gif"] });
    Check("opening rings.gif says so", (await WaitForStatus(page, "loaded rings.gif")) === "loaded rings.gif" ? "" : "no message");
    for (const k of "8709") {
      if (k !== "8") {
        await Type(page, k);
        keys += k;
      }
      await CompareFrames(page, `map rings.gif, key ${k}`, "dense.plg", "rings.gif", keys);
    }

    // Broken files: their one-line message, and nothing changes.
    const before = await state(page);
    const expectedBroken = NativeError("broken.plg", "env09.gif");
    await Drop(page, "broken.plg");
    const brokenMessage = await WaitForStatus(page, expectedBroken);
    Check("a broken object shows the native message", brokenMessage === expectedBroken && expectedBroken.startsWith("error 62")
      ? "" : `page "${brokenMessage}", native "${expectedBroken}"`);
    const after = await state(page);
    Check("the refused files left the scene as it was",
          ["mode", "env", "points", "polys", "sx", "sy", "sz"].filter((k) => before[k] !== after[k]).join(", "));
    await CompareFrames(page, "after the refused files", "dense.plg", "rings.gif", keys);

    // And back to the default files, dropped together.
    await Drop(page, "torus.plg", "env09.gif");
    await WaitForStatus(page, "loaded env09.gif");
    s = await state(page);
    Check("both dropped files are loaded", s.points === 800 ? "" : JSON.stringify(s));
    await CompareFrames(page, "torus.plg and env09.gif dropped together", "torus.plg", "env09.gif", "9");

    await DetailTests(page, context, `http://127.0.0.1:${port}/index.html`);

    await ImportTests(page, errors);

    Check("no script errors on the page", errors.join("; "));

    console.log("\nFrame time on the torus, one frame on one thread (microseconds, best of 5 rounds):");
    console.log("| mode | WebAssembly in Chromium | native one core | ratio |");
    console.log("|---|---:|---:|---:|");
    for (const t of timing)
      console.log(`| ${t.name} | ${t.web.toFixed(1)} | ${t.native ? t.native.toFixed(1) : "-"} | ${t.native ? (t.web / t.native).toFixed(2) : "-"} |`);
  } finally {
    await context.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`\nweb-test: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

Main().catch((e) => {
  console.error(e);
  process.exit(1);
});
