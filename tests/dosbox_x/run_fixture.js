// One run of WENDLO.COM under DOSBox-X, the engine of js-dos, headless under node.
//
//   node run_fixture.js DIR "COMMAND TAIL" MM/DD/YYYY [dosbox.conf lines...]
//
// The files of DIR are drive C:; the batch file sets the date (DOSBox-X's clock starts in
// 1998), runs WENDLO.COM with the tail, and writes its ERRORLEVEL to RC.TXT. Then every
// file of C: is written back into DIR. BEFORE and AFTER in the environment are commands
// (lines) run before and after WENDLO.COM, THEN right after it (before its ERRORLEVEL is
// read: a drive change, which leaves it). With BREAK set, Ctrl+Break is pressed that
// many milliseconds after WENDLO.LOG first tells of a flag given.
"use strict";
const fs = require("fs");
const path = require("path");
require("emulators");
const emulators = global.emulators;
emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";

const [dir, tail, day, ...confLines] = process.argv.slice(2);
const bat =
  "@echo off\r\n" +
  `date ${day}\r\n` +
  (process.env.BEFORE ? `${process.env.BEFORE}\r\n` : "") +
  `WENDLO.COM ${tail}\r\n` +
  (process.env.THEN ? `${process.env.THEN}\r\n` : "") +
  Array.from({ length: 256 }, (_, i) => `if errorlevel ${255 - i} goto r${255 - i}\r\n`).join("") +
  Array.from({ length: 256 }, (_, i) => `:r${i}\r\necho ${i} >RC.TXT\r\ngoto done\r\n`).join("") +
  ":done\r\n" +
  (process.env.AFTER ? `${process.env.AFTER}\r\n` : "") +
  "echo done >DONE.TXT\r\n";
const conf = ["[cpu]", "cycles=max", ...confLines, "[autoexec]", "mount c .", "c:", "RUN.BAT", ""].join("\n");

(async () => {
  // Each file in an array of its own: a small Buffer from node is a view into a shared
  // pool, which the engine would read whole.
  const own = (bytes) => new Uint8Array(bytes);
  const files = fs.readdirSync(dir).map((name) => ({ path: name, contents: own(fs.readFileSync(path.join(dir, name))) }));
  files.push({ path: "RUN.BAT", contents: own(Buffer.from(bat)) });
  const ci = await emulators.dosboxXNode([{ dosboxConf: conf, jsdosConf: { version: "8" } }, ...files]);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const has = async (name) => (await ci.fsTree()).nodes.some((node) => node.name === name);
  let done = false;
  let broken = process.env.BREAK === undefined;
  for (let waited = 0; waited < 600 && !done; waited++) {
    await sleep(500);
    // Into the pass: once the log has a grant's line.
    if (!broken && (await has("WENDLO.LOG")) &&
        Buffer.from(await ci.fsReadFile("WENDLO.LOG")).includes("* Given '")) {
      await sleep(Number(process.env.BREAK));
      // Ctrl+Pause (key codes as the engine takes them): the BIOS raises INT 1Bh.
      const kCtrl = 341, kPause = 284;
      ci.sendKeyEvent(kCtrl, true);
      await sleep(50);
      ci.sendKeyEvent(kPause, true);
      await sleep(50);
      ci.sendKeyEvent(kPause, false);
      ci.sendKeyEvent(kCtrl, false);
      broken = true;
    }
    done = await has("DONE.TXT");
  }
  if (!done) {
    console.error("run_fixture: the batch file did not finish in 300 s");
    process.exit(2);
  }
  for (const node of (await ci.fsTree()).nodes) {
    if (node.nodes !== null) continue;
    fs.writeFileSync(path.join(dir, node.name), Buffer.from(await ci.fsReadFile(node.name)));
  }
  // The files are back: the process ends here, without the engine's own shutdown.
  process.exit(0);
})().catch((error) => {
  console.error("run_fixture:", error);
  process.exit(2);
});
