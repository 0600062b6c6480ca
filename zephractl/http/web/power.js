// The battery and the shutdown on the live page: the power card from each
// status event (app.js passes them on as "zephra:status"), the drives and
// parked periods from /api/periods, and the voltage at the end of each
// parked period as the battery's trend. Values come only from the server;
// where it has none, the page says why instead of guessing.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const PERIODS_REFRESH_MS = 60000;
  const TABLE_ROWS = 30; // the rest are in /api/periods?format=csv

  // ---- Texts ----

  const pad2 = (n) => String(n).padStart(2, "0");

  // A countdown as a clock: "0:57", "12:05", "1:59:57".
  function clock(seconds) {
    const s = Math.max(0, Math.ceil(seconds));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return h > 0 ? `${h}:${pad2(m)}:${pad2(s % 60)}` : `${m}:${pad2(s % 60)}`;
  }

  // An estimated span, no finer than it is worth: whole minutes below an
  // hour, ten minutes above. Short: "2 h 40", as the ends of a range.
  function estimate(seconds, short = false) {
    if (seconds < 60) return "under 1 min";
    let minutes = Math.round(seconds / 60);
    if (minutes >= 60) minutes = Math.round(minutes / 10) * 10;
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    if (h === 0) return `${m} min`;
    if (m === 0) return `${h} h`;
    return short ? `${h} h ${m}` : `${h} h ${m} min`;
  }

  // "about 3 h 10 min (2 h 40 – 3 h 50)"; the high end is capped where the
  // server stops giving figures (20 h).
  function runtimeText(runtime) {
    const high = runtime.highSeconds >= 20 * 3600 ? "20 h or more" : estimate(runtime.highSeconds, true);
    return { figure: "about " + estimate(runtime.seconds), range: `(${estimate(runtime.lowSeconds, true)} \u2013 ${high})` };
  }

  // A measured length: "7 s", "12 min", "3 h 10 min", "2 d 4 h".
  function length(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    if (s < 60) return `${s} s`;
    const minutes = Math.floor(s / 60);
    if (minutes < 60) return `${minutes} min`;
    const h = Math.floor(minutes / 60);
    if (h < 24) return minutes % 60 ? `${h} h ${minutes % 60} min` : `${h} h`;
    return h % 24 ? `${Math.floor(h / 24)} d ${h % 24} h` : `${Math.floor(h / 24)} d`;
  }

  const voltsText = (v) => (typeof v === "number" ? v.toFixed(2) + " V" : "\u2014");

  // A time of day, with the date when it is not today; a line may break only
  // between the two.
  function when(ms) {
    const date = new Date(ms);
    const unbroken = (text) => text.replace(/ /g, "\u00a0");
    const time = unbroken(date.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" }));
    if (date.toDateString() === new Date().toDateString()) return time;
    return unbroken(date.toLocaleDateString([], { day: "numeric", month: "short" })) + " " + time;
  }

  const ENDED = {
    drive: { ignition: "ignition off" },
    parked: { ignition: "ignition on" },
    any: { "pc-off": "computer off", "cut-off": "at the cut-off", "serve-stopped": "serve stopped", unknown: "readings stopped" },
  };
  const endedText = (period) =>
    period.ended === null ? "under way" : ENDED[period.kind]?.[period.ended] || ENDED.any[period.ended] || period.ended;

  // ---- The power card ----

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // One tile: a label, a big line, a line under it and a note.
  function makeTile(id, label) {
    const tile = element("div", "tile");
    tile.id = "tile-" + id;
    const parts = { tile, big: element("p", "big"), sub: element("p", "sub"), note: element("p", "note") };
    parts.big.id = "power-" + id;
    parts.sub.id = "power-" + id + "-sub";
    tile.append(element("span", "label", label), parts.big, parts.sub, parts.note);
    return parts;
  }

  // tone: "good", "warn", "bad", "quiet" (a statement, not a figure), or none.
  function setTile(parts, { big = "", sub = "", note = "", tone = "" }) {
    parts.tile.hidden = false;
    parts.big.textContent = big;
    parts.sub.textContent = sub;
    parts.note.textContent = note;
    parts.tile.dataset.tone = tone;
  }

  const card = $("power");
  const tiles = {
    shutdown: makeTile("shutdown", "Shutdown"),
    runtime: makeTile("runtime", "Runtime to the cut-off"),
    risk: makeTile("risk", "Will the engine still start?"),
    charging: makeTile("charging", "Charging"),
    start: makeTile("start", "Last engine start"),
    charge: makeTile("charge", "State of charge"),
  };
  card.append(element("h2", "", "Battery and shutdown"));
  const warning = element("p", "risk-warning");
  warning.id = "power-risk-warning";
  warning.setAttribute("role", "alert");
  warning.hidden = true;
  card.append(warning);
  const grid = element("div", "tiles");
  for (const parts of Object.values(tiles)) grid.append(parts.tile);
  card.append(grid);

  function timerLine(name, timer) {
    if (timer.state === "counting") return timer.seconds > 0 ? `${name} off in ${clock(timer.seconds)}` : `${name} due off`;
    if (timer.state === "never") return `${name}: never off`;
    return `${name}: not known`;
  }

  function showShutdown(power, mode) {
    const rails = power.countdown.railsOff;
    const standby = power.countdown.standbyOff;
    if (power.cutOffVolts === null) {
      setTile(tiles.shutdown, { big: "Not known yet", sub: "The supply's stored limits are being read.", tone: "quiet" });
    } else if (rails.state === "idle") {
      setTile(tiles.shutdown, { big: "Not counting", sub: "The ignition is on.", tone: "quiet" });
    } else if (rails.state === "counting") {
      setTile(tiles.shutdown, {
        big: timerLine("Rails", rails),
        sub: timerLine("Standby rail", standby),
        note: rails.seconds > 0
          ? `Our estimate from mode ${mode}'s stored off-delay, counted from the ignition going off; the supply sends no countdown itself.`
          : `Mode ${mode}'s stored off-delay has run out by our estimate, yet the supply still powers the rails (the figures above are live): it turns them off any moment, its own timer a little behind ours.`,
        tone: "warn",
      });
    } else if (rails.state === "never") {
      setTile(tiles.shutdown, {
        big: "Never",
        sub: timerLine("Standby rail", standby),
        note: `Mode ${mode}'s stored off-delay is Never: the rails stay on with the ignition off.`,
      });
    } else {
      setTile(tiles.shutdown, {
        big: "Not known",
        sub: "The ignition was already off when the readings began (or serve was stopped for more than 5 minutes), or the timers are not read yet.",
        tone: "quiet",
      });
    }
  }

  // Why the voltage cannot tell a time yet, in an owner's words.
  const unsureWords = {
    "too-little-data": ["Not sure yet", "The battery has not moved one measuring step since the engine stopped."],
    "no-cut-off": ["Not sure yet", "The supply's stored cut-off is being read."],
    "not-falling": ["Not running down", "The readings show no fall."],
    "too-slow": ["Not sure", "The battery runs down too slowly for the supply's measuring steps to tell how long it lasts: many hours, most likely."],
    "settling": ["Not sure yet", "The battery is still settling after the drive; its voltage says little until it has."],
    "flat-middle": ["Not sure", "This battery's voltage hardly moves in the middle of its charge, so the voltage cannot tell how long it lasts."],
    "beyond-limit": ["More than 20 hours", "At the present fall."],
  };

  function showTimeTo(parts, estimate, note) {
    if (typeof estimate.seconds === "number") {
      const { figure, range } = runtimeText(estimate);
      setTile(parts, { big: figure, sub: range, note });
      return;
    }
    const [big, sub] = unsureWords[estimate.unsure] || ["Not sure", "The readings cannot tell yet."];
    setTile(parts, { big, sub, note, tone: "quiet" });
  }

  function showRuntime(power) {
    const runtime = power.runtime;
    const fall = typeof runtime.seconds === "number"
      ? ` The input falls ${Math.abs(runtime.voltsPerHour).toFixed(2)} V an hour over the last ${length(runtime.windowSeconds * 1000)}; the range holds while it goes on so.` : "";
    showTimeTo(tiles.runtime, runtime, `To the cut-off at ${voltsText(power.cutOffVolts)}.${fall}`);
    const risk = power.startRisk;
    if (risk) {
      showTimeTo(tiles.risk, risk, `Until the battery reaches ${risk.volts.toFixed(1)} V, where the engine may not start.`);
    }
  }

  function showRiskWarning(power) {
    const risk = power.startRisk;
    warning.hidden = !(risk && risk.cutOffBelow);
    if (!warning.hidden) {
      warning.textContent = `The supply turns the computer off at ${voltsText(power.cutOffVolts)}, below ${risk.volts.toFixed(1)} V where the engine may not start: ` +
        `raise \u201c${risk.raise}\u201d to ${risk.volts.toFixed(1)} V or more.`;
    }
  }

  function showCharging(charging) {
    if (!charging.charging) {
      setTile(tiles.charging, {
        big: "Not charging",
        sub: "The input is in the battery's resting band.",
        note: "The engine is off, or a smart alternator is resting.",
        tone: "quiet",
      });
      return;
    }
    const mean = voltsText(charging.meanVolts);
    const minute = "Mean input over the last minute.";
    if (charging.verdict === "normal") {
      setTile(tiles.charging, { big: mean, sub: "Normal", note: minute, tone: "good" });
    } else if (charging.verdict === "high") {
      setTile(tiles.charging, { big: mean, sub: "Too high", note: "Overcharging dries out and damages the battery: have the regulator checked.", tone: "bad" });
    } else if (charging.verdict === "low" && charging.problem) {
      setTile(tiles.charging, { big: mean, sub: "Low for half an hour", note: "Worth having the charging checked.", tone: "bad" });
    } else if (charging.verdict === "low") {
      setTile(tiles.charging, {
        big: mean,
        sub: "On the low side",
        note: "Smart alternators charge low on purpose while the battery is full; only half an hour of it counts as a problem.",
        tone: "warn",
      });
    } else {
      setTile(tiles.charging, { big: mean, sub: "Checking\u2026", note: "A verdict shows once it has held for 10 s." });
    }
  }

  function showStart(start) {
    if (!start) {
      setTile(tiles.start, { big: "None seen", sub: "since serve started", tone: "quiet" });
      return;
    }
    const cranking = start.crankingVolts === null || start.crankingVolts === undefined
      ? `lowest reading ${voltsText(start.minimumVolts)}`
      : `cranking ${start.crankingVolts.toFixed(1)} V for ${start.crankingSeconds.toFixed(1)} s`;
    const floor = start.floorVolts === null || start.floorVolts === undefined
      ? "" : ` (floor ${start.floorVolts.toFixed(1)} V at ${start.temperature} \u00b0C)`;
    const after = start.chargingAfter ? "; then charging" : "; not charging after";
    let note;
    let tone;
    if (start.verdict === "weak") {
      note = "Weak: the battery held less while cranking than a healthy one does.";
      tone = "bad";
    } else if (start.verdict === "normal") {
      note = "A normal start.";
      tone = "good";
    } else {
      note = start.crankingVolts === null || start.crankingVolts === undefined
        ? "Not sure: too few readings during the crank to tell."
        : "Not sure: this passes only if the battery was colder than the supply.";
      tone = "warn";
    }
    setTile(tiles.start, { big: when(start.timeMs), sub: cranking + floor + after, note, tone });
  }

  // Why this run's first reading after the car stood gave no figure.
  function standMissText(stand) {
    const needed = length(stand.neededSeconds * 1000);
    switch (stand.missed) {
      case "too-short":
        return {
          sub: `The car stood ${length(stand.stoodSeconds * 1000)} before the computer's first reading; the battery needs ${needed} parked to have rested.`,
          note: "After a longer stand, or after an hour parked with the computer on, the charge shows here.",
        };
      case "after-drive":
        return {
          sub: "The readings before this run ended during a drive: the engine may have run on after them.",
          note: `After ${needed} parked, with the ignition off at the last reading, the first reading gives it.`,
        };
      case "ignition-unknown":
        return {
          sub: "The readings before this run did not say whether the ignition was off: the engine may have run on after them.",
          note: `After ${needed} parked, with the ignition off at the last reading, the first reading gives it.`,
        };
      default:
        return {
          sub: "The engine was already running at the computer's first reading (above the resting voltage).",
          note: `It is read from the first reading after ${needed} parked, when that comes before the engine starts: wait for the computer before you start the engine.`,
        };
    }
  }

  // No figure yet: while parked, how long the rest must still last, and
  // when the mode's off-delay turns the computer off first, the setting it needs;
  // else why the first reading after the stand gave none.
  function showNoCharge(power, mode, ignition) {
    const rails = power.countdown.railsOff;
    const rest = power.rest;
    if (ignition !== "off" || !rest || !rest.neededSeconds) {
      if (power.stand) setTile(tiles.charge, { big: "Not this time", ...standMissText(power.stand), tone: "quiet" });
      else tiles.charge.tile.hidden = true;
      return;
    }
    const toGo = Math.max(0, rest.neededSeconds - rest.restedSeconds);
    const needed = clock(rest.neededSeconds);
    if (rails.state === "counting" && rails.seconds < toGo) {
      setTile(tiles.charge, {
        big: "Not this time",
        sub: `Mode ${mode}'s off-delay ends before the battery has rested ${needed}.`,
        note: `To see it, set \u201cOff-delay MODE ${mode}\u201d longer than ${needed} (on the settings page, or with zephractl set), if the battery may run the computer that long.`,
        tone: "quiet",
      });
      return;
    }
    setTile(tiles.charge, {
      big: "After the rest",
      sub: `Shown once the battery has rested ${needed}: ${clock(toGo)} to go.`,
      note: "At rest only: under load or charge the voltage says nothing of the charge.",
      tone: "quiet",
    });
  }

  function showCharge(charge, power, mode, ignition) {
    if (!charge) {
      showNoCharge(power, mode, ignition);
      return;
    }
    setTile(tiles.charge, {
      big: (charge.rough ? "about " : "") + charge.percent + " %" +
        (charge.low !== undefined && charge.high - charge.low >= 10 ? ` (${charge.low}\u2013${charge.high} %)` : ""),
      sub: restText(charge),
      note: charge.rough ? "Rough: the makers' tables for this kind disagree this much at this voltage, and its resting voltage hardly moves in the middle of its range." :
        charge.route === "stood" ? "From the first reading after the stand and the makers' tables; the booting computer's draw makes it err low." :
        "From the resting voltage and the makers' tables; the computer's draw makes it err low.",
    });
  }

  // The ignition as the power document tells it: its limits are read with
  // the cut-off, and nothing counts down while it is on.
  function ignitionOf(power) {
    if (!power || power.cutOffVolts === null) return "unknown";
    return power.countdown.railsOff.state === "idle" ? "on" : "off";
  }

  let lastIgnition = null;
  let lastStartMs = null;
  // The period under way is shown only while a supply answers: without one
  // it is not known to go on.
  let supplyAnswers = false;

  function showPower(doc) {
    const power = doc.connected ? doc.power : null;
    card.hidden = !power;
    if (supplyAnswers !== !!power) {
      supplyAnswers = !!power;
      showPeriods();
    }
    const ignition = ignitionOf(power);
    const startMs = power && power.lastStart ? power.lastStart.timeMs : null;
    if (lastIgnition !== null && (ignition !== lastIgnition || startMs !== lastStartMs)) loadPeriods();
    lastIgnition = ignition;
    lastStartMs = startMs;
    card.dataset.ignition = ignition;
    if (!power) return;
    showShutdown(power, doc.status.mode);
    tiles.runtime.tile.hidden = ignition !== "off";
    tiles.risk.tile.hidden = ignition !== "off";
    if (ignition === "off") showRuntime(power);
    showRiskWarning(power);
    tiles.charging.tile.hidden = ignition !== "on";
    if (ignition === "on") showCharging(power.charging);
    showStart(power.lastStart);
    showCharge(power.stateOfCharge, power, doc.status.mode, ignition);
  }

  // ---- Drives and parked periods ----

  const periodsPanel = $("periods");
  const head = element("div", "panelhead");
  head.append(element("h2", "", "Drives and parked periods"));
  const csv = element("a", "csv", "all as CSV");
  csv.href = "/api/periods?format=csv";
  head.append(csv);
  const layout = element("div", "periodlayout");
  const tableBox = element("div", "periodtable");
  const trendBox = element("div", "trend");
  const trendTitle = element("h3", "", "Voltage at the end of each parked period");
  const trendChart = element("div", "chart");
  trendChart.id = "trendchart";
  const trendEmpty = element("p", "empty", "No parked period has ended yet. Its end voltage shows here, night after night: the battery's trend.");
  trendEmpty.id = "trendempty";
  trendBox.append(trendTitle, trendChart, trendEmpty);
  layout.append(tableBox, trendBox);
  periodsPanel.append(head, layout);

  // Where a resting figure came from, and when: "after 9 h parked, 7:12".
  function restText(charge) {
    const rested = length(charge.restedSeconds * 1000);
    return (charge.route === "stood" ? `after ${rested} parked` : `after ${rested} at rest`) + ", " + when(charge.timeMs);
  }
  function chargeText(p) {
    const c = p.restingCharge;
    if (!c) return "";
    return `${c.rough ? "about " : ""}${c.percent} % ${restText(c).replace(/, .*$/, "")}`;
  }

  // A drive's starts, the weak ones named; its charging, a time it read high named.
  function startsText(p) {
    if (p.kind !== "drive") return "";
    return p.weakStarts > 0 ? `${p.starts} (${p.weakStarts} weak)` : String(p.starts);
  }
  function chargingText(p) {
    if (p.kind !== "drive") return "";
    const mean = p.meanChargingVolts === null ? "none seen" : `${p.chargingVerdict}, ${voltsText(p.meanChargingVolts)}`;
    if (!(p.highChargingSeconds >= 1)) return mean;
    return `${mean}; high for ${length(p.highChargingSeconds * 1000)} (up to ${voltsText(p.highestVolts)})`;
  }

  const COLUMNS = [
    ["Kind", (p) => (p.kind === "drive" ? "Drive" : "Parked")],
    ["Start", (p) => when(p.startMs)],
    ["Length", (p) => length(p.endMs - p.startMs)],
    ["Start V", (p) => voltsText(p.startVolts)],
    ["End V", (p) => voltsText(p.endVolts)],
    ["Lowest", (p) => voltsText(p.lowestVolts)],
    ["Ended", endedText],
    ["Starts", startsText],
    ["Charging", chargingText],
    ["At rest", chargeText],
  ];

  function showTable(rows) {
    tableBox.replaceChildren();
    if (rows.length === 0) {
      tableBox.append(element("p", "empty", "No drive or parked period yet: each one shows here once the ignition turns on or off."));
      return;
    }
    const table = element("table", "periods");
    const headRow = element("tr");
    for (const [name] of COLUMNS) headRow.append(element("th", "", name));
    const tableHead = element("thead");
    tableHead.append(headRow);
    table.append(tableHead);
    const body = element("tbody");
    for (const period of rows.slice(0, TABLE_ROWS)) {
      const row = element("tr", period.kind);
      if (period.ended === null) row.classList.add("current");
      for (const [name, text] of COLUMNS) {
        const cell = element("td", "", text(period));
        cell.dataset.label = name;
        if ((name === "Starts" && period.weakStarts > 0) || (name === "Charging" && period.highChargingSeconds >= 1))
          cell.dataset.tone = "bad";
        row.append(cell);
      }
      body.append(row);
    }
    table.append(body);
    tableBox.append(table);
    if (rows.length > TABLE_ROWS) tableBox.append(element("p", "note", `The newest ${TABLE_ROWS} of ${rows.length}.`));
  }

  const axisStyle = {
    stroke: "#7d8b99",
    grid: { stroke: "#1b2531", width: 1 },
    ticks: { stroke: "#223040", width: 1 },
  };
  const phone = () => window.matchMedia("(max-width: 640px)").matches;
  const trendHeight = () => (phone() ? 160 : 200);
  let trend = null;

  function showTrend(parked) {
    const points = [parked.map((p) => p.endMs / 1000), parked.map((p) => p.endVolts)];
    trendChart.hidden = parked.length === 0;
    trendEmpty.hidden = parked.length > 0;
    if (parked.length === 0) return;
    if (trend) {
      trend.setData(points);
      return;
    }
    trend = new uPlot(
      {
        width: trendChart.clientWidth,
        height: trendHeight(),
        scales: {
          // From the first point to the last with a margin, an hour either side of one alone.
          x: {
            time: true,
            range: (u) => {
              const times = u.data[0];
              const first = times[0];
              const last = times[times.length - 1];
              const margin = last > first ? (last - first) * 0.05 : 3600;
              return [first - margin, last + margin];
            },
          },
          y: { range: (u, min, max) => [Math.floor((min - 0.1) * 10) / 10, Math.ceil((max + 0.1) * 10) / 10] },
        },
        series: [
          {},
          {
            label: "End of parking",
            stroke: "#4fb0e8",
            width: 2,
            points: { show: true, size: 7, fill: "#4fb0e8" },
            value: (u, v) => (v === null || v === undefined ? "\u2014" : v.toFixed(2) + " V"),
          },
        ],
        axes: [axisStyle, Object.assign({}, axisStyle, { size: 56, values: (u, values) => values.map((v) => v.toFixed(1) + " V") })],
        legend: { show: false },
        cursor: { drag: { x: false, y: false } },
      },
      points,
      trendChart
    );
  }

  let latestPeriods = { periods: [], current: null };

  function showPeriods() {
    const ended = latestPeriods.periods.slice().sort((a, b) => a.startMs - b.startMs);
    const rows = ended.slice().reverse();
    if (supplyAnswers && latestPeriods.current) rows.unshift(latestPeriods.current);
    showTable(rows);
    showTrend(ended.filter((p) => p.kind === "parked"));
    periodsPanel.dataset.rows = String(rows.length);
  }

  // One request at a time; a request asked for meanwhile follows it.
  let loading = false;
  let again = false;
  async function loadPeriods() {
    if (loading) {
      again = true;
      return;
    }
    loading = true;
    try {
      const response = await fetch("/api/periods", { cache: "no-store" });
      if (response.ok) {
        latestPeriods = await response.json();
        showPeriods();
      }
    } catch {
      // The server is gone: app.js shows that; the next open loads again.
    } finally {
      loading = false;
      if (again) {
        again = false;
        loadPeriods();
      }
    }
  }

  function resize() {
    if (trend && !trendChart.hidden) trend.setSize({ width: trendChart.clientWidth, height: trendHeight() });
  }

  document.addEventListener("zephra:status", (event) => showPower(event.detail));
  document.addEventListener("zephra:open", () => loadPeriods());
  document.addEventListener("zephra:offline", () => {
    card.hidden = true;
    lastIgnition = null;
    supplyAnswers = false;
    showPeriods();
  });
  showPeriods();
  setInterval(loadPeriods, PERIODS_REFRESH_MS);
  new ResizeObserver(resize).observe(periodsPanel);
  window.zephraPower = { clock, estimate, runtimeText, length, endedText, restText, chargeText };
})();
