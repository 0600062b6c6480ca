// The settings view, shown only when the server says settings are on
// (serve --settings): the login, every setting with its range and an edit
// field that says why a value is refused, backup and restore with the changes
// shown before they are written, and the factory reset. Every text from the
// server goes in as text, never as markup.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  let csrf = "";

  const element = (tag, className, text) => {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  function say(target, text, kind) {
    target.textContent = text || "";
    target.dataset.kind = kind || "";
  }

  // One request; the token goes with everything that changes something.
  async function api(method, path, body, type = "application/json") {
    const headers = {};
    if (method !== "GET") headers["X-Zephra-CSRF"] = csrf;
    if (body !== undefined) headers["Content-Type"] = type;
    let response;
    try {
      response = await fetch(path, { method, headers, body, cache: "no-store", credentials: "same-origin" });
    } catch {
      return { status: 0, json: { error: "no connection to zephractl" } };
    }
    let json = null;
    try {
      json = await response.json();
    } catch {
      json = { error: "HTTP " + response.status };
    }
    if (response.status === 401 && path !== "/api/login") loginEnded();
    return { status: response.status, json };
  }

  function showLogin(message) {
    csrf = "";
    $("login").hidden = false;
    $("settingsbody").hidden = true;
    $("logout").hidden = true;
    $("settings").dataset.view = "login";
    say($("loginmessage"), message, message ? "info" : "");
  }

  function loginEnded() {
    showLogin("Your login has ended; log in again to change settings.");
  }

  function showSettings() {
    $("login").hidden = true;
    $("settingsbody").hidden = false;
    $("logout").hidden = false;
    $("settings").dataset.view = "settings";
    loadSettings();
  }

  function rangeText(setting) {
    const unit = setting.unit ? " " + setting.unit : "";
    if (!setting.range.lowest) return "";
    let text = setting.range.lowest + " to " + setting.range.highest + unit;
    if (setting.range.never) text += ", or " + setting.range.never;
    return text + "; step " + setting.step;
  }

  const shown = (setting) => setting.value + (setting.unit ? " " + setting.unit : "");

  function settingRow(setting) {
    const row = element("div", "setting");
    row.dataset.slug = setting.slug;
    const head = element("div", "settinghead");
    head.append(element("span", "settingname", setting.name), element("span", "settingvalue", shown(setting)));
    const about = element("p", "settingabout");
    about.append(element("span", "settingdescription", setting.description), element("span", "settingrange", rangeText(setting)));
    // What the setting means on this page, beside the supply's own words.
    if (setting.note) {
      row.dataset.noted = "";
      about.append(element("span", "settingnote", setting.note));
    }
    const form = element("form", "settingedit");
    const input = element("input", "settinginput");
    input.type = "text";
    input.value = setting.value;
    input.setAttribute("aria-label", setting.name);
    input.autocomplete = "off";
    input.spellcheck = false;
    const button = element("button", "", "Set");
    button.type = "submit";
    form.append(input, button);
    const message = element("p", "message settingmessage");
    message.setAttribute("role", "status");
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      button.disabled = true;
      say(message, "Writing\u2026", "info");
      const answer = await api("PUT", "/api/settings/" + encodeURIComponent(setting.slug), JSON.stringify({ value: input.value.trim() }));
      button.disabled = false;
      if (answer.status === 200) {
        row.querySelector(".settingvalue").textContent = shown(answer.json);
        input.value = answer.json.value;
        let text = "Stored: " + shown(answer.json);
        if (answer.json.clamped) text += " (out of range; clamped)";
        for (const warning of answer.json.warnings || []) text += ". Warning: " + warning;
        say(message, text, answer.json.warnings && answer.json.warnings.length ? "warning" : "ok");
      } else if (answer.status !== 401) {
        say(message, answer.json.error || "HTTP " + answer.status, "error");
      }
    });
    row.append(head, about, form, message);
    return row;
  }

  async function loadSettings() {
    say($("settingsmessage"), "Reading the supply\u2026", "info");
    const answer = await api("GET", "/api/settings");
    if (answer.status !== 200) {
      if (answer.status !== 401) say($("settingsmessage"), answer.json.error, "error");
      return;
    }
    const supply = answer.json.supply;
    $("settingssupply").textContent = "Supply " + supply.path + ", firmware " + supply.firmware + ", running in mode " + supply.mode +
      ": its MODE " + supply.mode + " timers are the ones that apply now. Ranges and steps in its scale.";
    say($("settingsmessage"), "");
    const groups = $("settinggroups");
    groups.replaceChildren();
    const byGroup = new Map();
    for (const setting of answer.json.settings) {
      if (!byGroup.has(setting.group)) {
        const fieldset = element("fieldset", "settinggroup");
        fieldset.append(element("legend", "", setting.group));
        byGroup.set(setting.group, fieldset);
        groups.append(fieldset);
      }
      byGroup.get(setting.group).append(settingRow(setting));
    }
    $("settings").dataset.loaded = String(Date.now());
  }

  function changeLine(change) {
    return change.name + ": " + change.from + " \u2192 " + change.to + change.note;
  }

  function showRestorePlan(plan) {
    $("restoreheading").textContent = plan.heading;
    let notice = plan.notice || "";
    for (const warning of plan.warnings || []) notice += (notice ? " " : "") + "Warning: " + warning;
    $("restorenotice").textContent = notice;
    const list = $("restorechanges");
    list.replaceChildren(...plan.changes.map((change) => element("li", "", changeLine(change))));
    $("restoreconfirm").hidden = plan.changes.length === 0;
    $("restoreplan").hidden = false;
  }

  let restoreText = null;

  async function planRestore() {
    const file = $("restorefile").files[0];
    $("restorefile").value = "";
    if (!file) return;
    say($("restoremessage"), "");
    $("restoreplan").hidden = true;
    restoreText = await file.text();
    const answer = await api("POST", "/api/restore?dry_run=1", restoreText, "text/plain");
    if (answer.status === 200) showRestorePlan(answer.json);
    else if (answer.status !== 401) say($("restoremessage"), answer.json.error, "error");
  }

  async function restore() {
    $("restoreconfirm").disabled = true;
    const answer = await api("POST", "/api/restore", restoreText, "text/plain");
    $("restoreconfirm").disabled = false;
    $("restoreplan").hidden = true;
    restoreText = null;
    if (answer.status === 200) {
      const warnings = answer.json.warnings || [];
      let text = answer.json.heading;
      for (const warning of warnings) text += " Warning: " + warning;
      say($("restoremessage"), text, warnings.length ? "warning" : "ok");
    }
    else if (answer.status !== 401) {
      const written = answer.json.written && answer.json.written.length ? " Written: " + answer.json.written.join(", ") + "." : "";
      say($("restoremessage"), (answer.json.error || "HTTP " + answer.status) + "." + written, "error");
    }
    if (answer.status !== 401) loadSettings();
  }

  async function reset() {
    $("resetconfirm").hidden = true;
    const answer = await api("POST", "/api/reset", JSON.stringify({ confirm: true }));
    if (answer.status === 200) say($("resetmessage"), answer.json.message, "ok");
    else if (answer.status !== 401) say($("resetmessage"), answer.json.error, "error");
    if (answer.status === 200) loadSettings();
  }

  async function login(event) {
    event.preventDefault();
    const field = $("password");
    say($("loginmessage"), "Checking\u2026", "info");
    const answer = await api("POST", "/api/login", JSON.stringify({ password: field.value }));
    field.value = "";
    if (answer.status === 200) {
      csrf = answer.json.csrf;
      say($("loginmessage"), "");
      showSettings();
    } else {
      say($("loginmessage"), answer.status === 401 ? "Wrong password." : answer.json.error, "error");
    }
  }

  async function logout() {
    await api("POST", "/api/logout", "");
    showLogin("Logged out.");
  }

  async function start() {
    const server = await api("GET", "/api/server");
    if (server.status !== 200 || !server.json.settings) return;
    $("settings").hidden = false;
    $("settingslink").hidden = false;
    $("resetdescription").textContent = "Sets every setting of the supply back to its factory value; the supply shows the result after its next restart.";
    $("login").addEventListener("submit", login);
    $("logout").addEventListener("click", logout);
    $("restorefile").addEventListener("change", planRestore);
    $("restoreconfirm").addEventListener("click", restore);
    $("restorecancel").addEventListener("click", () => {
      $("restoreplan").hidden = true;
      restoreText = null;
    });
    $("reset").addEventListener("click", () => ($("resetconfirm").hidden = false));
    $("resetno").addEventListener("click", () => ($("resetconfirm").hidden = true));
    $("resetyes").addEventListener("click", reset);
    const session = await api("GET", "/api/session");
    if (session.status === 200 && session.json.logged_in) {
      csrf = session.json.csrf;
      showSettings();
    } else {
      showLogin();
    }
  }

  start();
})();
