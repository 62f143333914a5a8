// The page's importer: a Web Worker with an instance of its own of the
// viewer's module (its main never runs), in which the reader of one file
// runs as it runs in the native viewer's child process. Its file system
// holds only the files of the user's drop or choice, so that a reference
// inside a model (a buffer, a texture) finds those and nothing else. The
// page gives it a time limit and ends it; a trap or an abort ends it here
// and comes back in the words the native viewer uses for a signal.
"use strict";
// (Names of its own: the module adds its run, read_ and others to this scope.)

function importerEnd(error) {
  const text = String((error && error.message) || error);
  // A null pointer followed (web/null_access.cpp), where natively the read faults.
  if (/segmentation fault/i.test(text)) return "the importer crashed (Segmentation fault)";
  if (/unreachable|abort/i.test(text)) return "the importer crashed (Aborted)";
  if (/divide by zero|integer overflow|remainder by zero/i.test(text))
    return "the importer crashed (Floating point exception)";
  return "the importer crashed (Segmentation fault)";
}

function importerRead(files, name, up) {
  const FS = Module.FS;
  for (const own of ["/torus.plg", "/env09.gif"]) {
    try { FS.unlink(own); } catch (e) { /* not there */ }
  }
  FS.mkdir("/drop");
  FS.chdir("/drop");
  for (const file of files) FS.writeFile(file.name, file.bytes);
  let reply = null;
  try {
    const length = Module.lengthBytesUTF8(name) + 1;
    const path = Module._malloc(length);
    Module.stringToUTF8(name, path, length);
    const upLength = Module.lengthBytesUTF8(up) + 1;
    const upText = Module._malloc(upLength);
    Module.stringToUTF8(up, upText, upLength);
    const at = Module._vx_web_worker_import(path, upText);
    if (at) {
      const n = Number(new DataView(Module.HEAPU8.buffer, at, 8).getBigUint64(0, true));
      reply = Module.HEAPU8.slice(at + 8, at + 8 + n);
    }
  } catch (error) {
    postMessage({ end: importerEnd(error) });
    return;
  }
  postMessage({ reply }, reply ? [reply.buffer] : []);
}

// First the module (the page makes a worker ready before it is needed),
// then the files.
self.onmessage = (event) => {
  if (event.data.wasm) {
    const wasm = event.data.wasm;
    self.Module = {
      noInitialRun: true,
      print: () => {},
      printErr: () => {},
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm),
                                                   (error) => postMessage({ end: importerEnd(error) }));
        return {};
      },
      onRuntimeInitialized: () => postMessage({ ready: true }),
      onAbort: (what) => postMessage({ end: importerEnd("abort " + what) }),
    };
    importScripts("veltrix.js");
  } else {
    importerRead(event.data.files, event.data.name, event.data.up || "");
  }
};
