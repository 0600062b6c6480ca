// Loads the live view in headless Chromium from `zephractl serve` on the
// simulated supply and checks what a person would see: the figures equal
// /api/status, the chart has drawn, no console errors, "no supply" with blank
// figures once the supply is pulled, and blank figures when the server goes.
// Saves screenshots at desktop and phone width.
//   node check-page.mjs <zephractl-sim> <screenshot folder>
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openPage } from "./cdp.mjs";
import { startServer as startServerOf, stopServer } from "./serve-process.mjs";

const [program, shots] = process.argv.slice(2);
if (!program || !shots) {
  console.error("usage: node check-page.mjs <zephractl-sim> <screenshot folder>");
  process.exit(2);
}
mkdirSync(shots, { recursive: true });

let passed = 0;
let failed = 0;
function check(ok, what, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || !detail ? "" : ": " + detail}`);
}

// Starts the server on a free loopback port, with a state folder of its own.
const startServer = (env = {}) => {
  const state = mkdtempSync(join(tmpdir(), "zephra-page-"));
  process.on("exit", () => rmSync(state, { recursive: true, force: true }));
  return startServerOf(program, ["--state-dir", state], env);
};

// What the page shows, and the /api/status of the very sample it shows.
const READ_PAGE = `(async () => {
  for (let i = 0; i < 30; i++) {
    const status = await (await fetch("/api/status", { cache: "no-store" })).json();
    if (String(status.sequence) === document.body.dataset.sequence) {
      const figures = {};
      for (const e of document.querySelectorAll("[data-field]")) figures[e.dataset.field] = e.textContent;
      return { status, figures, caption: document.getElementById("caption").textContent,
               state: document.body.dataset.state, badge: document.getElementById("state").textContent };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
})()`;

// Pixels of the input voltage's colour on the chart's canvas.
const CHART_PIXELS = `(() => {
  const canvas = document.querySelector("#chart canvas");
  if (!canvas || !canvas.width) return -1;
  const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let count = 0;
  for (let i = 0; i < pixels.length; i += 4)
    if (Math.abs(pixels[i] - 242) < 30 && Math.abs(pixels[i + 1] - 177) < 30 && Math.abs(pixels[i + 2] - 52) < 40 && pixels[i + 3] > 200) count++;
  return count;
})()`;

const BLANK = `[...document.querySelectorAll("[data-field]")].every((e) => e.textContent === "") &&
  document.getElementById("caption").textContent.trim() === ""`;

const twoDigits = (n) => (n < 0 ? String(n) : String(n).padStart(2, "0"));

function expectedFigures(s) {
  return {
    inputVoltage: s.input_volts.toFixed(2), ignitionVoltage: s.ignition_volts.toFixed(2),
    rail3V3: s.rail_3v3_volts.toFixed(2), rail5V: s.rail_5v_volts.toFixed(2), rail12V: s.rail_12v_volts.toFixed(2),
    temperature: twoDigits(s.temperature_celsius), state: twoDigits(s.state),
    voltageFlags: s.flags.voltage, statusFlags1: s.flags.status1, statusFlags2: s.flags.status2,
    timerFlags: s.flags.timer, inputFlags: s.flags.input, outputFlags: s.flags.output,
  };
}

const browser = await launchChromium();
let server = null;
try {
  // A live supply: figures, chart, screenshots at two widths.
  server = await startServer();
  const page = await openPage(browser);
  await page.viewport(1280, 900, false);
  await page.navigate(server.url);
  await page.waitFor(`document.body.dataset.state === "live"`, 10000, "the page to go live");
  // Let a few seconds of history and a status history report arrive.
  await page.waitFor(`document.getElementById("historytime").textContent !== ""`, 8000, "the supply's status history");
  const shown = await page.evaluate(READ_PAGE);
  check(shown !== null, "the page shows the sample /api/status gives");
  if (shown) {
    const expected = expectedFigures(shown.status.status);
    const differing = Object.keys(expected).filter((k) => shown.figures[k] !== expected[k]);
    check(differing.length === 0, "every figure equals /api/status", differing.map((k) => `${k}: ${shown.figures[k]} != ${expected[k]}`).join(", "));
    const caption = `Zephra ver: ${shown.status.status.firmware} mode: ${twoDigits(shown.status.status.mode)}`;
    check(shown.caption === caption, "the caption is the programmer's", `${shown.caption} != ${caption}`);
    check(shown.badge === "live", "the badge says live", shown.badge);
  }
  // The line needs a few seconds of points; under load the first ones come late.
  await page.waitFor(`${CHART_PIXELS} > 50`, 8000, "the input voltage line").catch(() => {});
  const pixels = await page.evaluate(CHART_PIXELS);
  check(pixels > 50, "the chart has drawn the input voltage", `${pixels} pixels of its colour`);
  const supplyBars = await page.evaluate(`(() => { const c = document.querySelector("#supplychart canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data; let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n; })()`);
  check(supplyBars > 200, "the status history chart has drawn", `${supplyBars} pixels`);
  // The whole kept history fills the chart's width.
  await page.evaluate(`(() => { const r = document.getElementById("range"); r.value = "0";
    r.dispatchEvent(new Event("change")); })()`);
  await new Promise((r) => setTimeout(r, 1000));
  const fitted = await page.evaluate(CHART_PIXELS);
  check(fitted > pixels, "the chart widens the line for the whole kept history", `${fitted} pixels, ${pixels} before`);
  writeFileSync(join(shots, "serve-desktop.png"), await page.screenshot());
  await page.viewport(390, 844, true);
  await new Promise((r) => setTimeout(r, 1500));
  const phonePixels = await page.evaluate(CHART_PIXELS);
  check(phonePixels > 20, "the chart redraws at phone width", `${phonePixels} pixels`);
  const overflow = await page.evaluate(`document.documentElement.scrollWidth - window.innerWidth`);
  check(overflow <= 0, "nothing is wider than a phone's screen", `${overflow} px too wide`);
  writeFileSync(join(shots, "serve-phone.png"), await page.screenshot());
  check(page.errors.length === 0, "no console errors on a live supply", page.errors.join("; "));

  // The server goes away: figures blank, the page says so.
  await stopServer(server);
  server = null;
  await page.waitFor(`document.body.dataset.state === "offline"`, 8000, "the page to notice the server is gone");
  check(await page.evaluate(BLANK), "no figure stays once the server is gone");

  // A supply pulled while the page is open: "no supply", nothing stale.
  server = await startServer({ ZEPHRA_SIM_REMOVE_AFTER_MS: "6000" });
  const pulled = await openPage(browser);
  await pulled.viewport(1280, 900, false);
  await pulled.navigate(server.url);
  await pulled.waitFor(`document.body.dataset.state === "live"`, 10000, "the page to go live");
  const start = Date.now();
  await pulled.waitFor(`document.body.dataset.state === "nosupply"`, 12000, "the page to show no supply");
  check(true, `"no supply" shown ${((Date.now() - start) / 1000).toFixed(1)} s after going live`);
  check(await pulled.evaluate(BLANK), "no figure stays once the supply is pulled");
  check(await pulled.evaluate(`!document.getElementById("nosupply").hidden && document.getElementById("state").textContent === "no supply"`),
        'the page says "no supply" plainly');
  writeFileSync(join(shots, "serve-no-supply.png"), await pulled.screenshot());
  check(pulled.errors.length === 0, "no console errors with the supply pulled", pulled.errors.join("; "));
} catch (error) {
  check(false, "the browser check ran to its end", error.message);
} finally {
  if (server) await stopServer(server);
  await browser.close();
}
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
