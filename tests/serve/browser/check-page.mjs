// Loads the live view in headless Chromium from `zephractl serve` on the
// simulated supply and checks what a person would see: the figures equal
// /api/status, the chart has drawn, no console errors, "no supply" with blank
// figures once the supply is pulled, and blank figures when the server goes.
// With scripted voltages: the power card through a drive with an engine start
// and the ignition going off (the shutdown countdown counting down), the
// periods table and the trend chart, and "Never" for a mode whose off-delay is
// Never; a scripted night (the kept records moved 9 h back) and the resting
// charge from the morning's first reading. Saves screenshots at desktop and
// phone width.
//   node check-page.mjs <zephractl-sim> <screenshot folder>
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, openPage } from "./cdp.mjs";
import { check, finish } from "./checks.mjs";
import { startServer as startServerOf, stopServer } from "./serve-process.mjs";

const [program, shots] = process.argv.slice(2);
if (!program || !shots) {
  console.error("usage: node check-page.mjs <zephractl-sim> <screenshot folder>");
  process.exit(2);
}
mkdirSync(shots, { recursive: true });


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

// How much wider the page is than the phone's layout viewport. (A mobile
// viewport widens window.innerWidth to content that overflows, so that
// cannot tell.)
const PHONE_OVERFLOW = `document.documentElement.scrollWidth - document.documentElement.clientWidth`;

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

// A store of the simulated supply's settings with mode 3's off-delay set.
function storeWithOffDelay(folder, offDelay) {
  const store = join(folder, "store-" + offDelay.replace(/\W/g, ""));
  execFileSync(program, ["set", "Off-delay MODE 3", offDelay], { env: { ...process.env, ZEPHRA_SIM_STORE: store }, stdio: "ignore" });
  return store;
}

const text = (id) => `(document.getElementById(${JSON.stringify(id)}) || {}).textContent`;
const visible = (id) => `(() => { const e = document.getElementById(${JSON.stringify(id)}); return !!e && !e.hidden && !e.closest("[hidden]"); })()`;

// The periods table's rows as {label: text} objects, newest first.
const PERIOD_ROWS = `[...document.querySelectorAll("#periods tbody tr")].map((row) =>
  Object.fromEntries([...row.cells].map((cell) => [cell.dataset.label, cell.textContent])))`;

// Pixels of the trend line's colour on its canvas.
const TREND_PIXELS = `(() => {
  const canvas = document.querySelector("#trendchart canvas");
  if (!canvas || !canvas.width) return -1;
  const d = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4)
    if (Math.abs(d[i] - 79) < 30 && Math.abs(d[i + 1] - 176) < 30 && Math.abs(d[i + 2] - 232) < 30 && d[i + 3] > 200) n++;
  return n;
})()`;

// The page's own texts for figures, against what a person should read.
const TEXT_CASES = [
  ["clock(57)", "0:57"], ["clock(0.2)", "0:01"], ["clock(0)", "0:00"], ["clock(-3)", "0:00"],
  ["clock(3599)", "59:59"], ["clock(3600)", "1:00:00"], ["clock(7197.5)", "1:59:58"],
  ["estimate(30)", "under 1 min"], ["estimate(2700)", "45 min"], ["estimate(3570)", "1 h"],
  ["estimate(11400)", "3 h 10 min"], ["estimate(11400, true)", "3 h 10"], ["estimate(7320)", "2 h"],
  ["runtimeText({ seconds: 11400, lowSeconds: 9600, highSeconds: 13800 }).figure", "about 3 h 10 min"],
  ["runtimeText({ seconds: 11400, lowSeconds: 9600, highSeconds: 13800 }).range", "(2 h 40 \u2013 3 h 50)"],
  ["runtimeText({ seconds: 60000, lowSeconds: 40000, highSeconds: 72000 }).range", "(11 h 10 \u2013 20 h or more)"],
  ["length(7400)", "7 s"], ["length(59999)", "59 s"], ["length(119999)", "1 min"], ["length(720000)", "12 min"], ["length(11400000)", "3 h 10 min"],
  ["length(7200000)", "2 h"], ["length(187200000)", "2 d 4 h"],
  ['endedText({ kind: "drive", ended: "ignition" })', "ignition off"],
  ['endedText({ kind: "parked", ended: "ignition" })', "ignition on"],
  ['endedText({ kind: "parked", ended: "cut-off" })', "at the cut-off"],
  ['endedText({ kind: "drive", ended: null })', "under way"],
  ['chargeText({ restingCharge: { percent: 76, rough: false, route: "stood", restedSeconds: 32400, timeMs: 0 } })', "76 % after 9 h parked"],
  ['chargeText({ restingCharge: { percent: 70, rough: true, route: "rested", restedSeconds: 3700, timeMs: 0 } })', "about 70 % after 1 h 1 min at rest"],
  ['chargeText({ restingCharge: null })', ""],
];

const browser = await launchChromium();
const work = mkdtempSync(join(tmpdir(), "zephra-page-"));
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
  // The power card on an idle supply with the ignition on: nothing counts down.
  await page.waitFor(`document.getElementById("power").dataset.ignition === "on"`, 8000, "the power card to know the ignition");
  check(await page.evaluate(`${text("power-shutdown")} === "Not counting" && ${text("power-shutdown-sub")} === "The ignition is on."`),
        "the power card counts nothing down with the ignition on", await page.evaluate(text("power-shutdown")));
  check(!(await page.evaluate(visible("tile-runtime"))) && (await page.evaluate(visible("tile-charging"))),
        "the card shows charging, not the runtime, with the ignition on");
  check(await page.evaluate(`${visible("trendchart")} === false && ${visible("trendempty")}`),
        "the trend chart gives way to its empty state while no parked period has ended");
  const textCases = TEXT_CASES.map(([expression, expected]) =>
    `[${JSON.stringify(expression)}, window.zephraPower.${expression}, ${JSON.stringify(expected)}]`);
  const wrong = await page.evaluate(`[${textCases.join(",")}].filter(([, got, expected]) => got !== expected)
    .map(([expression, got, expected]) => expression + " gave " + JSON.stringify(got) + ", not " + JSON.stringify(expected))`);
  check(wrong.length === 0, "the power card's texts of times and spans", wrong.join("; "));
  // The line needs a few seconds of points; under load the first ones come late.
  await page.waitFor(`${CHART_PIXELS} > 50`, 8000, "the input voltage line").catch(() => {});
  const pixels = await page.evaluate(CHART_PIXELS);
  check(pixels > 50, "the chart has drawn the input voltage", `${pixels} pixels of its colour`);
  // The supply's status history as it sent it: a numbered cell for each of
  // its 22 bytes, the marked one lit, and the programmer's hexadecimal line.
  const history = await page.evaluate(`(async () => {
    let last = null;
    for (let i = 0; i < 30; i++) {
      const h = (await (await fetch("/api/status", { cache: "no-store" })).json()).supplyHistory;
      const cells = [...document.querySelectorAll("#supplyhistory li")];
      const line = "[" + String(h.markedPosition).padStart(2, "0") + "] " + h.entries.map((v, i) =>
        (i + 2 === h.markedPosition ? "(" + v.toString(16).padStart(2, "0") + ")" : v.toString(16).padStart(2, "0")) + " ").join("");
      last = { cells: cells.length, line: document.getElementById("historyline")?.textContent, expected: line,
               numbers: cells.map((c) => c.querySelector("b")?.textContent).join(",") === h.entries.join(","),
               marked: cells.filter((c) => c.dataset.marked !== undefined).map((c) => Number(c.dataset.position)).join(",") === String(h.markedPosition),
               positions: cells.map((c) => c.querySelector("span")?.textContent).join(",") === h.entries.map((_, i) => i + 2).join(",") };
      if (last.line === line && last.numbers) return last;
      await new Promise((r) => setTimeout(r, 100));
    }
    return last;
  })()`);
  check(history.cells === 22 && history.numbers && history.positions && history.marked && history.line === history.expected,
        "the status history shows the supply's 22 entries by position, the marked one lit, and the programmer's line",
        JSON.stringify(history));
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
  const overflow = await page.evaluate(PHONE_OVERFLOW);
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
  const underWay = `${PERIOD_ROWS}.some((r) => r.Ended === "under way")`;
  await pulled.waitFor(underWay, 5000, "the drive under way in the periods table");
  const start = Date.now();
  await pulled.waitFor(`document.body.dataset.state === "nosupply"`, 12000, "the page to show no supply");
  check(true, `"no supply" shown ${((Date.now() - start) / 1000).toFixed(1)} s after going live`);
  check(await pulled.evaluate(BLANK), "no figure stays once the supply is pulled");
  check(await pulled.evaluate(`!document.getElementById("nosupply").hidden && document.getElementById("state").textContent === "no supply"`),
        'the page says "no supply" plainly');
  check(await pulled.evaluate(`document.getElementById("power").hidden`), "the power card goes with the supply");
  check(!(await pulled.evaluate(underWay)), "no period is shown under way without a supply");
  writeFileSync(join(shots, "serve-no-supply.png"), await pulled.screenshot());
  check(pulled.errors.length === 0, "no console errors with the supply pulled", pulled.errors.join("; "));

  // A drive with an engine start, then the ignition off with mode 3's
  // off-delay stored as 60 s: the countdown runs on the card.
  await stopServer(server);
  server = await startServer({
    ZEPHRA_SIM_STORE: storeWithOffDelay(work, "00:01:00"),
    // Parked until 2 s, the ignition on, a weak crank at 3 to 4 s cranking
    // at 8.1 V, then the alternator overcharging at 16 V, the ignition off
    // at 24 s.
    ZEPHRA_SIM_VOLTAGES: "0:12.6:0.5,2:12.6:0.5,2.05:12.6:13,3:12.6:13,3.1:7.9:13,3.3:8.1:13,3.8:8.1:13,4:12.4:13,4.5:16:13,24:16:13,24.05:12.6:0.5",
  });
  const drive = await openPage(browser);
  await drive.viewport(1280, 900, false);
  await drive.navigate(server.url);
  await drive.waitFor(`document.getElementById("power").dataset.ignition === "on"`, 10000, "the drive to begin");
  // The charging verdict holds 10 s before it shows; the overcharging lasts 19 s.
  await drive.waitFor(`${text("power-charging-sub")} === "Too high"`, 22000, "the charging verdict").catch(() => {});
  check(await drive.evaluate(`/^1[56]\\.\\d\\d V$/.test(${text("power-charging")}) && ${text("power-charging-sub")} === "Too high"`),
        "the card shows the charging mean and its verdict while the engine runs",
        await drive.evaluate(`${text("power-charging")} + " / " + ${text("power-charging-sub")}`));
  const crank = (await (await fetch(server.url + "api/starts")).json()).starts.at(-1);
  const startShown = await drive.evaluate(`${text("power-start-sub")}`);
  const startTone = { weak: "bad", normal: "good", "not sure": "warn" };
  check(crank && crank.crankingVolts !== null &&
        startShown.startsWith(`cranking ${crank.crankingVolts.toFixed(1)} V for ${crank.crankingSeconds.toFixed(1)} s`) &&
        (await drive.evaluate(`document.getElementById("tile-start").dataset.tone`)) === startTone[crank.verdict],
        "the card shows the engine start's cranking voltage, length and verdict", `${startShown}, ${JSON.stringify(crank)}`);
  check(crank && crank.verdict === "weak", "the crank at 8.1 V is a weak start", JSON.stringify(crank));
  // The simulated supply stores a cut-off far below where a car may not start.
  check(await drive.evaluate(`${visible("power-risk-warning")} &&
                              /raise \u201cMin\. VIN voltage while all rails ON\u201d to 12\.2 V/.test(${text("power-risk-warning")})`),
        "the card warns that the stored cut-off lies below the start-risk level", await drive.evaluate(text("power-risk-warning")));

  await drive.waitFor(`/^Rails off in /.test(${text("power-shutdown")})`, 30000, "the countdown after the ignition goes off");
  // Both timers count from the same moment: rails and standby differ by what is stored.
  const timers = await drive.evaluate(`(() => {
    const seconds = (line, name) => {
      const m = new RegExp("^" + name + " off in (?:(\\\\d+):)?(\\\\d+):(\\\\d\\\\d)$").exec(line);
      return m ? Number(m[1] || 0) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null;
    };
    return { rails: seconds(${text("power-shutdown")}, "Rails"), standby: seconds(${text("power-shutdown-sub")}, "Standby rail") };
  })()`);
  const first = timers.rails;
  check(first !== null && first > 45 && first <= 60, "the countdown starts from the stored 60 s off-delay", JSON.stringify(timers));
  check(timers.standby !== null && timers.standby - timers.rails === 7200 - 60,
        "the standby rail counts from the same moment, from the stored hard-off (2 h)", JSON.stringify(timers));
  check(await drive.evaluate(`/estimate/.test(document.querySelector("#tile-shutdown .note").textContent) &&
                              /mode 3's stored off-delay/.test(document.querySelector("#tile-shutdown .note").textContent)`),
        "the countdown says it is our estimate from the mode's stored off-delay");
  // A 60 s off-delay ends long before the hour's rest: the card names the
  // setting, from the first reading that counts down on (the rest begins there too).
  check(await drive.evaluate(`${visible("tile-charge")} && ${text("power-charge")} === "Not this time" &&
                              /set \u201cOff-delay MODE 3\u201d longer than 1:00:00/.test(document.querySelector("#tile-charge .note").textContent)`),
        "parked, the state-of-charge tile says which setting a resting figure needs",
        (await drive.evaluate(`document.getElementById("tile-charge").innerText`)) + " " +
        JSON.stringify((({ countdown, rest }) => ({ countdown, rest }))((await (await fetch(server.url + "api/status")).json()).power)));
  check(await drive.evaluate(`${visible("tile-runtime")} && ${text("power-runtime")} === "Not sure yet" && /measuring step/.test(${text("power-runtime-sub")}) && !${visible("tile-charging")}`),
        "parked, the card says why there is no runtime yet", await drive.evaluate(text("power-runtime-sub")));
  await new Promise((r) => setTimeout(r, 3000));
  const later = await drive.evaluate(`(() => {
    const m = /^Rails off in 0:(\\d\\d)$/.exec(${text("power-shutdown")});
    return m ? Number(m[1]) : null; })()`);
  check(later !== null && later < first && later >= first - 5, "the countdown counts down", `${first} s, 3 s later ${later} s`);

  // The drive that ended is in the table, and the parked time before it on the trend chart.
  await drive.waitFor(`${PERIOD_ROWS}.some((r) => r.Kind === "Drive" && r.Ended === "ignition off")`, 5000, "the drive in the periods table").catch(() => {});
  const rows = await drive.evaluate(PERIOD_ROWS);
  const driven = rows.find((r) => r.Kind === "Drive" && r.Ended === "ignition off");
  check(driven && driven.Starts === "1 (1 weak)" && /^high, 1[56]\.\d\d V; high for \d+ s \(up to 1[56]\.\d\d V\)$/.test(driven.Charging) && /^2\d s$/.test(driven.Length),
        "the periods table lists the drive that ended, with its weak start and the time it overcharged", JSON.stringify(rows));
  check(await drive.evaluate(`[...document.querySelectorAll("table.periods tr.drive td")].filter((c) => c.dataset.tone === "bad").length`) === 2,
        "the weak start and the overcharging stand out in the drive's row");
  check(rows.length >= 2 && rows[0].Kind === "Parked" && rows[0].Ended === "under way",
        "the period under way comes first", JSON.stringify(rows[0]));
  check((await drive.evaluate(TREND_PIXELS)) > 20, "the trend chart draws the end voltage of the parked period", `${await drive.evaluate(TREND_PIXELS)} pixels`);
  writeFileSync(join(shots, "serve-countdown-desktop.png"), await drive.screenshot());
  await drive.viewport(390, 844, true);
  await new Promise((r) => setTimeout(r, 1500));
  check(/^Rails off in /.test(await drive.evaluate(text("power-shutdown"))), "the countdown still runs at phone width");
  // Parked, a phone shows the countdown first, on its first screen, above the six figures.
  const placed = await drive.evaluate(`(() => { const top = (e) => e.getBoundingClientRect().top + window.scrollY;
    return { countdown: top(document.getElementById("tile-shutdown")), figures: top(document.querySelector(".figures")) }; })()`);
  check(placed.countdown < placed.figures && placed.countdown < 300,
        "at phone width the parked countdown comes before the figures", JSON.stringify(placed));
  const phoneOverflow = await drive.evaluate(PHONE_OVERFLOW);
  check(phoneOverflow <= 0, "the power card and the periods fit a phone's screen", `${phoneOverflow} px too wide`);
  writeFileSync(join(shots, "serve-countdown-phone.png"), await drive.screenshot());
  check(drive.errors.length === 0, "no console errors through a drive and the countdown", drive.errors.join("; "));

  // A scripted night: the evening drives and parks, and the computer goes
  // off once mode 3's off-delay (3 s here) has run out; what it kept is moved
  // 9 h back; the morning's first reading, the key on before the engine
  // starts, gives the resting charge.
  await stopServer(server);
  const night = mkdtempSync(join(tmpdir(), "zephra-night-"));
  process.on("exit", () => rmSync(night, { recursive: true, force: true }));
  const evening = { ZEPHRA_SIM_STORE: storeWithOffDelay(work, "00:00:03") };
  server = await startServerOf(program, ["--state-dir", night], { ...evening, ZEPHRA_SIM_VOLTAGES: "0:13.9:13,2:13.9:13,2.05:12.6:0.5" });
  for (let i = 0; i < 150; i++) {
    const periods = await (await fetch(server.url + "api/periods")).json();
    if (periods.current && periods.current.kind === "parked" && periods.current.endMs - periods.current.startMs >= 4000) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  await stopServer(server);
  const shift = join(dirname(fileURLToPath(import.meta.url)), "..", "shift_state_clock.py");
  execFileSync("python3", [shift, night, String(9 * 3600)], { stdio: "ignore" });
  server = await startServerOf(program, ["--state-dir", night], { ...evening, ZEPHRA_SIM_VOLTAGES: "0:12.45:13" });
  const morning = await openPage(browser);
  await morning.viewport(1280, 900, false);
  await morning.navigate(server.url);
  await morning.waitFor(`${visible("tile-charge")} && /%/.test(${text("power-charge")})`, 10000, "the resting charge").catch(() => {});
  const soc = (await (await fetch(server.url + "api/status")).json()).power.stateOfCharge;
  check(soc && soc.route === "stood" && await morning.evaluate(`${visible("tile-charge")} &&
                              ${text("power-charge")}.includes(${JSON.stringify(soc.percent + " %")}) &&
                              /^after 9 h parked, /.test(${text("power-charge-sub")})`),
        "after a night, the state-of-charge tile shows the first reading's charge, where it came from and when",
        (await morning.evaluate(`document.getElementById("tile-charge").innerText`)) + " " + JSON.stringify(soc));
  await morning.waitFor(`${PERIOD_ROWS}.some((r) => r.Kind === "Parked" && r["At rest"] !== "")`, 5000, "the night in the periods table").catch(() => {});
  const nights = (await morning.evaluate(PERIOD_ROWS)).filter((r) => r.Kind === "Parked");
  check(soc && nights.length === 1 && nights[0]["At rest"] === `${soc.rough ? "about " : ""}${soc.percent} % after 9 h parked` &&
        nights[0].Ended === "computer off",
        "the periods table keeps the resting charge with the night's parked period", JSON.stringify(nights));
  // The table scrolls sideways when too wide: the new column must be in view.
  const beyond = await morning.evaluate(`(() => {
    const box = document.querySelector(".periodtable").getBoundingClientRect();
    const cell = [...document.querySelectorAll('#periods td[data-label="At rest"]')].find((c) => c.textContent);
    return cell ? cell.getBoundingClientRect().right - box.right : null; })()`);
  check(beyond !== null && beyond <= 0, "at desktop width the night's resting charge is in view in the periods table", `${beyond} px beyond its box`);
  writeFileSync(join(shots, "serve-night-desktop.png"), await morning.screenshot());
  await morning.viewport(390, 844, true);
  await new Promise((r) => setTimeout(r, 1500));
  const nightOverflow = await morning.evaluate(PHONE_OVERFLOW);
  check(nightOverflow <= 0, "the resting charge and the periods fit a phone's screen", `${nightOverflow} px too wide`);
  writeFileSync(join(shots, "serve-night-phone.png"), await morning.screenshot());
  check(morning.errors.length === 0, "no console errors the morning after a night", morning.errors.join("; "));
  // The next morning, after readings that ended in that drive: the tile says why none.
  await stopServer(server);
  execFileSync("python3", [shift, night, String(9 * 3600)], { stdio: "ignore" });
  server = await startServerOf(program, ["--state-dir", night], { ZEPHRA_SIM_VOLTAGES: "0:12.45:13" });
  const next = await openPage(browser);
  await next.viewport(1280, 900, false);
  await next.navigate(server.url);
  await next.waitFor(`${visible("tile-charge")} && ${text("power-charge")} === "Not this time"`, 10000, "the reason for no figure").catch(() => {});
  check(await next.evaluate(`${visible("tile-charge")} && ${text("power-charge")} === "Not this time" && /ended during a drive/.test(${text("power-charge-sub")})`),
        "after readings that ended in a drive, the tile says why there is no resting charge",
        await next.evaluate(`document.getElementById("tile-charge").innerText`));

  // A mode whose off-delay is Never: nothing counts down the rails.
  await stopServer(server);
  server = await startServer({
    ZEPHRA_SIM_STORE: storeWithOffDelay(work, "Never"),
    ZEPHRA_SIM_VOLTAGES: "0:13.9:13,2:13.9:13,2.05:12.6:0.5",
  });
  const never = await openPage(browser);
  await never.viewport(1280, 900, false);
  await never.navigate(server.url);
  await never.waitFor(`document.getElementById("power").dataset.ignition === "off"`, 15000, "the ignition to go off");
  check(await never.evaluate(`${text("power-shutdown")} === "Never" && /^Standby rail off in /.test(${text("power-shutdown-sub")})`),
        'a mode whose off-delay is Never shows "Never"', await never.evaluate(`${text("power-shutdown")} + " / " + ${text("power-shutdown-sub")}`));
  check(never.errors.length === 0, "no console errors with an off-delay of Never", never.errors.join("; "));
} catch (error) {
  check(false, "the browser check ran to its end", error.message);
} finally {
  if (server) await stopServer(server);
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
finish();
