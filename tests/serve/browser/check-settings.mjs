// The settings view of `zephractl serve --settings` in headless Chromium, on
// the simulated supply with its store in a file: log in, change a setting and
// see the stored value (which a later zephractl-sim get reads), a refused
// value and why, a restore whose changes are shown before they are written,
// log out. Screenshots at desktop and phone width.
//   node check-settings.mjs <zephractl-sim> <screenshot folder>
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openPage } from "./cdp.mjs";
import { check, finish } from "./checks.mjs";
import { command, startServer, stopServer } from "./serve-process.mjs";

const [program, shots] = process.argv.slice(2);
if (!program || !shots) {
  console.error("usage: node check-settings.mjs <zephractl-sim> <screenshot folder>");
  process.exit(2);
}
mkdirSync(shots, { recursive: true });


const work = mkdtempSync(join(tmpdir(), "zephra-settings-"));
const state = join(work, "state");
const env = { ZEPHRA_SIM_STORE: join(work, "zephra-sim.store") };
const password = "correct horse battery";

// zephractl-sim on the same store, as a later run would be.
function zephractl(args, input = "") {
  return spawnSync(...command(program, args), { env: { ...process.env, ...env }, input, encoding: "utf8" });
}

// A setting's row: its shown value and its message.
const ROW = (slug) => `document.querySelector('.setting[data-slug="${slug}"]')`;
const setValue = (slug, value) => `(() => { const row = ${ROW(slug)};
  row.querySelector(".settinginput").value = ${JSON.stringify(value)};
  row.querySelector(".settingedit").requestSubmit(); return true; })()`;
const message = (slug) => `${ROW(slug)}.querySelector(".settingmessage").textContent`;

const browser = await launchChromium();
let server = null;
try {
  const passwd = zephractl(["passwd", "--state-dir", state], password + "\n");
  check(passwd.status === 0, "zephractl passwd sets the password", passwd.stderr);
  server = await startServer(program, ["--settings", "--state-dir", state], env);
  const page = await openPage(browser);
  await page.viewport(1280, 900, false);
  await page.navigate(server.url);
  await page.waitFor(`document.body.dataset.state === "live"`, 10000, "the page to go live");
  await page.waitFor(`document.getElementById("settings").dataset.view === "login"`, 5000, "the login form");
  await page.viewport(390, 844, true);
  await new Promise((r) => setTimeout(r, 500));
  writeFileSync(join(shots, "settings-phone-login.png"), await page.screenshot());
  await page.viewport(1280, 900, false);
  check(await page.evaluate(`document.querySelector(".figures").getBoundingClientRect().top <
      document.getElementById("settings").getBoundingClientRect().top`), "the live view comes first, the settings after it");

  // A wrong password first: said so, nothing opened.
  await page.evaluate(`document.getElementById("password").value = "not the password";
    document.getElementById("login").requestSubmit(); true`);
  await page.waitFor(`document.getElementById("loginmessage").textContent === "Wrong password."`, 5000, "the wrong password to be refused");
  check(await page.evaluate(`document.getElementById("settingsbody").hidden`), "a wrong password opens nothing");

  await page.evaluate(`document.getElementById("password").value = ${JSON.stringify(password)};
    document.getElementById("login").requestSubmit(); true`);
  await page.waitFor(`document.getElementById("settings").dataset.loaded !== undefined`, 8000, "the settings after the login");
  check(await page.evaluate(`document.getElementById("password").value === ""`), "the password field is emptied");
  const rows = await page.evaluate(`document.querySelectorAll(".setting").length`);
  check(rows === 37, "every setting is listed", `${rows} rows`);
  const groups = await page.evaluate(`[...document.querySelectorAll(".settinggroup legend")].map((e) => e.textContent).join("|")`);
  check(groups === "Voltages|Times, counts and temperatures", "grouped as in the parameter reference", groups);
  const about = await page.evaluate(`${ROW("ignition-high-limit")}.querySelector(".settingabout").textContent`);
  check(about.includes("Above this voltage IGN is considered ON") && about.includes("0.00 to 39.58 [V]; step 0.1552"),
        "each setting has its description, range and step", about);

  // Which mode's timers apply now, and which limit is the battery card's cut-off.
  const supplyLine = await page.evaluate(`document.getElementById("settingssupply").textContent`);
  check(/running in mode 3: its MODE 3 timers are the ones that apply now/.test(supplyLine), "the page names the mode whose timers apply", supplyLine);
  const noted = await page.evaluate(`[...document.querySelectorAll(".setting[data-noted]")].map((r) => r.dataset.slug + ": " + r.querySelector(".settingnote").textContent)`);
  check(noted.length === 3 && /^off-delay-mode-3: Applies now/.test(noted.find((n) => n.startsWith("off-delay-mode-3")) || "") &&
        /^hard-off-mode-3: Applies now/.test(noted.find((n) => n.startsWith("hard-off-mode-3")) || "") &&
        /^min-vin-voltage-while-all-rails-on: The battery card's cut-off/.test(noted.find((n) => n.startsWith("min-vin")) || ""),
        "the current mode's timers and the cut-off say what they mean on this page", JSON.stringify(noted));

  // A change, and the value the supply stored.
  await page.evaluate(setValue("thump-timeout", "995"));
  await page.waitFor(`${message("thump-timeout")}.startsWith("Stored")`, 5000, "the stored value");
  const stored = await page.evaluate(message("thump-timeout"));
  check(stored === "Stored: 1000 [ms]", "the stored value is shown, in whole steps", stored);
  check(await page.evaluate(`${ROW("thump-timeout")}.querySelector(".settingvalue").textContent`) === "1000 [ms]",
        "the row shows the new value");
  const get = zephractl(["get", "thump-timeout"]);
  check(get.status === 0 && /THUMP Timeout +1000 \[ms\]/.test(get.stdout), "a later zephractl-sim get reads it", get.stdout + get.stderr);

  // A refused value says why, as zephractl set does.
  await page.evaluate(setValue("ignition-high-limit", "12,5"));
  await page.waitFor(`${message("ignition-high-limit")}.includes("Nothing was written")`, 5000, "the refusal");
  const refusal = await page.evaluate(message("ignition-high-limit"));
  const set = zephractl(["set", "ignition-high-limit", "12,5"]);
  // (Windows' console text ends lines with CR LF.)
  check(set.stderr.replace(/\r\n/g, "\n") === "zephractl: " + refusal + "\n",
        "a refused value says what zephractl set says", refusal);
  writeFileSync(join(shots, "settings-desktop.png"), await page.screenshot());

  // At phone width: one column, nothing wider than the screen.
  await page.viewport(390, 844, true);
  await new Promise((r) => setTimeout(r, 800));
  const overflow = await page.evaluate(`document.documentElement.scrollWidth - window.innerWidth`);
  check(overflow <= 0, "nothing is wider than a phone's screen", `${overflow} px too wide`);
  // The settings' beginning and the row with its stored value, a screen each.
  const topOf = (selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect().top + window.scrollY`);
  writeFileSync(join(shots, "settings-phone.png"), await page.screenshot({ top: await topOf("#settings"), height: 844 }));
  writeFileSync(join(shots, "settings-phone-stored.png"),
                await page.screenshot({ top: (await topOf('.setting[data-slug="thump-timeout"]')) - 300, height: 844 }));
  writeFileSync(join(shots, "settings-phone-mode.png"),
                await page.screenshot({ top: (await topOf('.setting[data-slug="off-delay-mode-3"]')) - 300, height: 844 }));
  await page.viewport(1280, 900, false);
  const topAtDesktop = await page.evaluate(`document.querySelector('.setting[data-slug="off-delay-mode-2"]').getBoundingClientRect().top + window.scrollY`);
  writeFileSync(join(shots, "settings-desktop-mode.png"), await page.screenshot({ top: topAtDesktop - 100, height: 900 }));

  // A restore shows its changes first.
  const backup = await page.evaluate(`fetch("/api/backup").then((r) => r.text())`);
  const file = join(work, "changed.zephra");
  writeFileSync(file, backup.replace(/\n26 [0-9A-F]{4} 1000 \[ms\] THUMP Timeout\n/, "\n26 012C 3000 [ms] THUMP Timeout\n"));
  const { root } = await page.send("DOM.getDocument", {});
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#restorefile" });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [file] });
  await page.waitFor(`!document.getElementById("restoreplan").hidden`, 5000, "the restore's plan");
  const plan = await page.evaluate(`document.getElementById("restoreheading").textContent + " " +
    [...document.querySelectorAll("#restorechanges li")].map((e) => e.textContent).join("; ")`);
  check(plan === "Would change 1 of 37 parameters: THUMP Timeout: 1000 [ms] \u2192 3000 [ms]", "the restore shows what it would change", plan);
  check(/THUMP Timeout +1000 \[ms\]/.test(zephractl(["get", "thump-timeout"]).stdout), "nothing is written before it is confirmed");
  writeFileSync(join(shots, "settings-restore.png"), await page.screenshot());
  await page.evaluate(`document.getElementById("restoreconfirm").click(); true`);
  await page.waitFor(`document.getElementById("restoremessage").textContent !== ""`, 5000, "the restore");
  const restored = await page.evaluate(`document.getElementById("restoremessage").textContent`);
  check(restored === "Restored 1 parameters.", "the restore writes what differs", restored);
  check(/THUMP Timeout +3000 \[ms\]/.test(zephractl(["get", "thump-timeout"]).stdout), "the restored value is in the supply");

  // A plan that would leave a lower limit above its upper one says so before it is confirmed.
  const crossedFile = join(work, "crossed.zephra");
  writeFileSync(crossedFile, backup.replace(/\n1 [0-9A-F]{2} [0-9.]+ \[V\] Ignition LOW limit\n/, "\n1 81 20.02 [V] Ignition LOW limit\n"));
  await page.send("DOM.setFileInputFiles", { nodeId, files: [crossedFile] });
  await page.waitFor(`!document.getElementById("restoreplan").hidden`, 5000, "the crossing restore's plan");
  const crossed = await page.evaluate(`document.getElementById("restorenotice").textContent`);
  check(/^Warning: Ignition LOW limit \(20\.02 \[V\]\) would be above Ignition HIGH limit \([0-9.]+ \[V\]\)/.test(crossed),
        "the restore's plan warns of the limits it would cross", crossed);
  const planTop = await page.evaluate(`document.getElementById("restoreplan").getBoundingClientRect().top + window.scrollY`);
  writeFileSync(join(shots, "settings-restore-crossed.png"), await page.screenshot({ top: planTop - 200, height: 500 }));
  await page.evaluate(`document.getElementById("restorecancel").click(); true`);

  // Logged out: the login form again, and the API closed.
  await page.evaluate(`document.getElementById("logout").click(); true`);
  await page.waitFor(`document.getElementById("settings").dataset.view === "login"`, 5000, "the login form after logging out");
  const after = await page.evaluate(`fetch("/api/settings").then((r) => r.status)`);
  check(after === 401, "the session ended with the logout", `HTTP ${after}`);
  // The browser reports each refused request (the wrong password, the
  // refused value, the request after logout) as an error: those only.
  const unexpected = page.errors.filter((e) => !/status of 40[01]/.test(e));
  check(unexpected.length === 0, "no other console errors", unexpected.join("; "));
} catch (error) {
  check(false, "the browser check ran to its end", error.message);
} finally {
  if (server) await stopServer(server);
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
finish();
