// The live page of the line: asks /api/line for the chosen day, lot and operator and builds the
// page from the answer with the DOM alone (every name a user typed goes in as text, never as
// markup); asks again whenever /api/events says the store has stored records, and every two
// seconds while that stream is not open.
"use strict";

(() => {
  const SVG = "http://www.w3.org/2000/svg";
  const $ = (id) => document.getElementById(id);

  // An element with a class and a text.
  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  const OUTCOME = {
    "passed": "PASS",
    "failed": "FAIL",
    "no-chip": "NO CHIP",
    "not-judged": "NOT JUDGED",
  };

  function percent(value) {
    return value === null || value === undefined ? "\u2014" : value.toFixed(1) + " %";
  }

  function fuse(n) {
    return n === null || n === undefined ? "" : String(n).padStart(3, "0");
  }

  // What the filters ask for: from the address first, then from the selections.
  const wanted = new URLSearchParams(location.search);
  function filters() {
    const q = new URLSearchParams();
    for (const name of ["day", "lot", "operator"]) {
      const value = wanted.get(name);
      if (value) q.set(name, value);
    }
    return q;
  }

  // Fills a selection with its choices, keeping the chosen one even when it is not among them.
  function choose(select, values, chosen, first) {
    const keep = values.filter((v) => v !== "");
    if (chosen && !keep.includes(chosen)) keep.unshift(chosen);
    select.replaceChildren();
    if (first !== null) select.append(new Option(first, ""));
    for (const v of keep) select.append(new Option(v, v));
    select.value = chosen || "";
  }

  function verdictText(chip) {
    let text = OUTCOME[chip.outcome] || chip.outcome;
    if (chip.outcome === "failed" && chip.verdict) text += ": " + chip.verdict;
    return text;
  }

  function figure(label, value) {
    const f = el("div", "figure");
    f.append(el("span", "value", value), el("span", "label", label));
    return f;
  }

  function renderFigures(v) {
    const t = v.tally;
    $("figures").replaceChildren(
      figure("chips", t.chips),
      figure("passed", t.passed),
      figure("failed", t.failed),
      figure("yield (of judged chips)", percent(t.yield)),
      figure("no chip", t.no_chip),
      figure("not judged", t.not_judged));
  }

  function renderTile(tile) {
    const box = el("article", "tile " + tile.state);
    box.dataset.station = tile.station;
    box.dataset.port = tile.port;
    const head = el("div", "tile-head");
    head.append(el("span", "station", tile.station || "(no station)"), el("span", "port", tile.port));
    box.append(head);
    let state = tile.state;
    if (tile.stopped_by) state += " (" + tile.stopped_by + ")";
    box.append(el("div", "state", state));
    const last = el("div", "last");
    if (tile.last) {
      last.append(el("span", "chip", "chip " + tile.last.chip + ": "),
        el("span", "verdict " + tile.last.outcome, verdictText(tile.last)));
      if (tile.last.fuse_at_fault !== null) last.append(el("span", "", ", fuse " + fuse(tile.last.fuse_at_fault)));
      last.append(el("div", "time", tile.last.time));
    } else {
      last.textContent = "no chip yet";
    }
    box.append(last);
    const t = tile.tally;
    const facts = el("dl");
    facts.append(el("dt", "", "yield"), el("dd", "yield", percent(t.yield)));
    facts.append(el("dt", "", "chips"),
      el("dd", "chips", t.chips + " (" + t.passed + " passed, " + t.failed + " failed, " +
        t.no_chip + " no chip, " + t.not_judged + " not judged)"));
    facts.append(el("dt", "", "per hour"),
      el("dd", "per-hour", tile.chips_per_hour === null ? "\u2014" : Math.round(tile.chips_per_hour)));
    box.append(facts);
    return box;
  }

  function renderTiles(v) {
    const tiles = $("tiles");
    if (v.tiles.length === 0) {
      tiles.replaceChildren(el("p", "none", "no chips on this day"));
      return;
    }
    tiles.replaceChildren(...v.tiles.map(renderTile));
  }

  function renderFailures(v) {
    const rows = v.failures.map((f) => {
      const row = el("tr");
      row.append(el("td", "", f.time), el("td", "", f.station), el("td", "", f.port),
        el("td", "", f.chip), el("td", "verdict " + f.outcome, OUTCOME[f.outcome] || f.outcome),
        el("td", "", f.verdict || ""), el("td", "", f.failed_step || ""),
        el("td", "", fuse(f.fuse_at_fault)), el("td", "operator", f.operator), el("td", "lot", f.lot));
      if (f.message) row.title = f.message;
      return row;
    });
    if (rows.length === 0) {
      const row = el("tr");
      const cell = el("td", "none", "none");
      cell.colSpan = 10;
      row.append(cell);
      rows.push(row);
    }
    $("failures").tBodies[0].replaceChildren(...rows);
  }

  // Each type's fuse array, a cell per fuse shaded by how many failed chips differed there.
  function renderHeat(v) {
    const CELL = 11;
    const parts = v.heat.map((h) => {
      const box = el("div", "heat-type");
      box.append(el("h3", "", h.type + ": " + h.failed_chips + " failed " +
        (h.failed_chips === 1 ? "chip" : "chips")));
      const counts = new Map(h.fuses.map(([n, c]) => [n, c]));
      let most = 0;
      for (const c of counts.values()) most = Math.max(most, c);
      const total = h.fuse_count || Math.max(0, ...counts.keys()) + 1;
      const columns = h.columns || 32;
      const rows = Math.ceil(total / columns);
      const svg = document.createElementNS(SVG, "svg");
      svg.setAttribute("width", columns * CELL);
      svg.setAttribute("height", rows * CELL);
      svg.setAttribute("role", "img");
      for (let n = 0; n < total; ++n) {
        const count = counts.get(n) || 0;
        const r = document.createElementNS(SVG, "rect");
        r.setAttribute("x", (n % columns) * CELL);
        r.setAttribute("y", Math.floor(n / columns) * CELL);
        r.setAttribute("width", CELL);
        r.setAttribute("height", CELL);
        const shade = most === 0 ? 0 : count / most;
        r.setAttribute("fill", count === 0 ? "#ffffff"
          : "rgb(" + Math.round(255 - 75 * shade) + "," + Math.round(220 - 200 * shade) + "," +
            Math.round(220 - 200 * shade) + ")");
        r.setAttribute("stroke", "#d0d5dd");
        r.setAttribute("stroke-width", "0.5");
        r.dataset.fuse = n;
        r.dataset.count = count;
        const title = document.createElementNS(SVG, "title");
        title.textContent = "fuse " + fuse(n) + ": " + count;
        r.append(title);
        svg.append(r);
      }
      box.append(svg);
      return box;
    });
    if (parts.length === 0) parts.push(el("p", "none", "no chip failed"));
    $("heat").replaceChildren(...parts);
  }

  function render(v) {
    choose($("day"), v.choices.days, v.day, null);
    choose($("lot"), v.choices.lots, v.lot, "every lot");
    choose($("operator"), v.choices.operators, v.operator, "everyone");
    renderFigures(v);
    renderTiles(v);
    renderFailures(v);
    renderHeat(v);
  }

  function say(text, trouble) {
    const s = $("status");
    s.textContent = text;
    s.classList.toggle("trouble", trouble);
  }

  // One question at a time; news that comes meanwhile asks once more after it.
  let asking = false;
  let again = false;
  async function refresh() {
    if (asking) {
      again = true;
      return;
    }
    asking = true;
    try {
      const answer = await fetch("/api/line?" + filters(), { cache: "no-store" });
      const body = await answer.json();
      if (answer.ok) {
        render(body);
        say("as of " + new Date().toLocaleTimeString(), false);
      } else {
        say(body.error || "the server answered " + answer.status, true);
      }
    } catch (e) {
      say("the server does not answer", true);
    } finally {
      asking = false;
      if (again) {
        again = false;
        refresh();
      }
    }
  }

  for (const name of ["day", "lot", "operator"]) {
    $(name).addEventListener("change", (event) => {
      if (event.target.value) wanted.set(name, event.target.value);
      else wanted.delete(name);
      history.replaceState(null, "", "?" + wanted);
      refresh();
    });
  }

  let polling = null;
  const events = new EventSource("/api/events");
  events.addEventListener("changed", refresh);
  events.addEventListener("open", () => {
    if (polling !== null) clearInterval(polling);
    polling = null;
    refresh();
  });
  events.addEventListener("error", () => {
    if (polling === null) polling = setInterval(refresh, 2000);
  });
  refresh();
})();
