// Drives Debian's Chromium (headless, through playwright-core; no browser is downloaded) for the
// tests of the live page. Reads one command a line on standard input and answers each with one
// JSON line on standard output:
//   open URL            load the page and wait until it has asked the server once
//   last JSON           wait (up to 30 s) until the tile of {"station", "port"} shows a last
//                       chip that starts with {"starts"}
//   select ID VALUE     choose VALUE in the selection ID and wait for the page's next answer
//   screenshot PATH     a picture of the whole page
//   quit
// Every answer holds what the page shows: {"ok": ..., "error": ..., "page": {...}}.
import { chromium } from "playwright-core";
import { createInterface } from "node:readline";

const browser = await chromium.launch({
  executablePath: process.env.KTPROG_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
const troubles = [];
page.on("console", (m) => { if (m.type() === "error") troubles.push(m.text()); });
page.on("pageerror", (e) => troubles.push(String(e)));

// What the page shows, read from the document.
async function shown() {
  return page.evaluate(() => {
    const text = (e) => (e ? e.textContent : null);
    const options = (id) => [...document.getElementById(id).options].map((o) => ({ value: o.value, text: o.text }));
    return {
      status: text(document.getElementById("status")),
      figures: [...document.querySelectorAll("#figures .figure")].map((f) => [text(f.querySelector(".label")), text(f.querySelector(".value"))]),
      tiles: [...document.querySelectorAll("#tiles .tile")].map((t) => ({
        station: text(t.querySelector(".station")),
        port: text(t.querySelector(".port")),
        state: text(t.querySelector(".state")),
        last: text(t.querySelector(".last")),
        yield: text(t.querySelector(".yield")),
        chips: text(t.querySelector(".chips")),
        perHour: text(t.querySelector(".per-hour")),
      })),
      failures: [...document.querySelectorAll("#failures tbody tr")].map((r) => [...r.cells].map((c) => c.textContent)),
      heat: [...document.querySelectorAll("#heat .heat-type")].map((h) => ({
        title: text(h.querySelector("h3")),
        cells: h.querySelectorAll("rect").length,
        counts: Object.fromEntries([...h.querySelectorAll("rect")].filter((r) => r.dataset.count !== "0").map((r) => [r.dataset.fuse, Number(r.dataset.count)])),
      })),
      options: { day: options("day"), lot: options("lot"), operator: options("operator") },
      scripts: document.scripts.length,
      images: document.images.length,
      injected: window.__injected === undefined ? null : window.__injected,
    };
  });
}

async function answer(work) {
  let result = { ok: true };
  try {
    await work();
  } catch (e) {
    result = { ok: false, error: String(e) };
  }
  try {
    result.page = await shown();
  } catch (e) {
    result.page = null;
  }
  result.troubles = troubles.splice(0);
  process.stdout.write(JSON.stringify(result) + "\n");
}

const asked = () => page.waitForFunction(() => document.getElementById("status").textContent.startsWith("as of "), null, { timeout: 30000 });

for await (const line of createInterface({ input: process.stdin })) {
  const [command, ...rest] = line.split(" ");
  const argument = rest.join(" ");
  if (command === "quit") break;
  if (command === "open") {
    await answer(async () => {
      await page.goto(argument);
      await asked();
    });
  } else if (command === "last") {
    // A function, not a text: the page's policy forbids evaluating texts, and is kept.
    await answer(() => page.waitForFunction((want) =>
      [...document.querySelectorAll("#tiles .tile")].some((t) =>
        t.dataset.station === want.station && t.dataset.port === want.port &&
        t.querySelector(".last").textContent.startsWith(want.starts)), JSON.parse(argument), { timeout: 30000 }));
  } else if (command === "select") {
    const [id, ...value] = rest;
    await answer(async () => {
      await page.evaluate(() => { document.getElementById("status").textContent = "asking"; });
      await page.selectOption("#" + id, value.join(" "));
      await asked();
    });
  } else if (command === "screenshot") {
    await answer(() => page.screenshot({ path: argument, fullPage: true }));
  } else {
    await answer(() => { throw new Error("unknown command " + command); });
  }
}
await browser.close();
