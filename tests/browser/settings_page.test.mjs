// The settings page in headless Chromium, against a running bridge and a fake OpenAI-compatible provider.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const bridgeURL = "http://127.0.0.1:8765/";
const bridgePid = Number(process.env.HISABOT_BRIDGE_PID);
const appDir = process.env.HISABOT_DIR;
const artefacts = process.env.HISABOT_ARTEFACTS;
const green = "rgb(20, 83, 45)";
const red = "rgb(180, 35, 24)";

// Lists two chat models and one that the bridge filters out; answers every chat with a plan.
// Under /bad/ it refuses every request the way a provider refuses a wrong key.
function fakeProvider() {
  const chatReply = { choices: [{ message: { content: '{"need":["ledgers"],"sql":"SELECT 1","title":"T"}' } }] };
  const server = http.createServer((req, res) => {
    providerHeaders.push(req.headers);
    req.resume();
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      if (req.url.startsWith("/bad/")) {
        res.statusCode = 401;
        return res.end('{"error":"invalid api key"}');
      }
      if (req.url === "/v1/models") {
        return res.end(JSON.stringify({ data: [{ id: "fake-small" }, { id: "whisper-large" }, { id: "fake-large" }] }));
      }
      if (req.url === "/v1/chat/completions") return res.end(JSON.stringify(chatReply));
      res.statusCode = 404;
      res.end("{}");
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

let context, page, provider, providerBase;
const providerHeaders = [];

before(async () => {
  provider = await fakeProvider();
  providerBase = `http://127.0.0.1:${provider.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "hisabot-chromium-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
    viewport: { width: 1000, height: 1400 },
  });
  page = context.pages()[0] || (await context.newPage());
});

after(async () => {
  await context?.close();
  provider?.close();
});

async function open() {
  await page.goto(bridgeURL);
  await page.locator("#provider option").first().waitFor({ state: "attached" });
}

async function choose(id) {
  await page.getByLabel("Which AI should be used?").selectOption(id);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function state() {
  return (await fetch(bridgeURL + "api/state")).json();
}

// Clicks a button and returns the /api/save request it sent and the status line it left.
async function press(button) {
  const [request] = await Promise.all([
    page.waitForRequest("**/api/save**"),
    page.getByRole("button", { name: button, exact: true }).click(),
  ]);
  const status = page.locator("#status");
  await page.waitForFunction(() => !document.getElementById("save").disabled);
  return { request, text: await status.textContent(), color: await status.evaluate((e) => getComputedStyle(e).color) };
}

test("the page loads with the providers, the steps and the ready-made reports", async () => {
  await open();
  assert.equal(await page.title(), "Hisabot Settings");
  const names = await page.locator("#provider option").allTextContents();
  assert.equal(names.length, 11);
  assert.equal(names[0], "Ready-made reports only");
  assert.ok(names.includes("Custom (any OpenAI-compatible API)"));
  assert.equal(await page.locator("#provider").inputValue(), "builtin");
  assert.equal(await page.locator("#examples li").count(), (await state()).examples.length);
  assert.equal(await page.locator("#tdl").textContent(), path.join(appDir, "Hisabot.tdl"));
  assert.equal(await page.locator("#brand").textContent(), (await state()).brand);
  assert.equal(await page.locator("#status").isVisible(), false);
});

test("switching providers shows and hides the key, base URL and model blocks", async () => {
  await open();
  const visible = async () => ({
    url: await page.getByLabel("Base URL").isVisible(),
    key: await page.getByLabel("API Key").isVisible(),
    link: await page.getByText("Get a key here:").isVisible(),
    model: await page.getByLabel("Model", { exact: true }).isVisible(),
  });
  const cases = [
    ["builtin", { url: false, key: false, link: false, model: false }],
    ["groq", { url: false, key: true, link: true, model: true }],
    ["ollama", { url: false, key: false, link: false, model: true }],
    ["custom", { url: true, key: true, link: false, model: true }],
  ];
  for (const [id, want] of cases) {
    await choose(id);
    assert.deepEqual(await visible(), want, id);
  }
  await choose("groq");
  const link = page.locator("#keyURL");
  assert.match(await link.getAttribute("href"), /^https:\/\//);
  assert.equal(await link.getAttribute("target"), "_blank");
  assert.equal(await page.locator("#note").textContent(), "Very fast, no card needed.");
});

test("a saved key shows masked in the placeholder and an untouched key is never sent back", async () => {
  await open();
  await choose("groq");
  await page.getByLabel("API Key").fill("gsk_0123456789abcdef");
  const typed = await press("Save");
  assert.equal(typed.request.postDataJSON().key, "gsk_0123456789abcdef");
  assert.equal(typed.text, "Saved.");
  assert.equal(await page.getByLabel("API Key").getAttribute("placeholder"), "Key saved (type a new key to replace it)");

  await open();
  await choose("groq");
  assert.equal(await page.getByLabel("API Key").getAttribute("placeholder"),
    "Saved: gsk_********cdef  (type a new key to replace it)");
  const untouched = await press("Save");
  const sent = untouched.request.postDataJSON();
  assert.equal("key" in sent, false, JSON.stringify(sent));
  assert.deepEqual(Object.keys(sent).sort(), ["custom_url", "fallback", "model", "provider"]);
  assert.equal(untouched.request.headers()["content-type"], "application/json");
  const groq = (await state()).providers.find((p) => p.ID === "groq");
  assert.equal(groq.HasKey, true);
  assert.equal(groq.KeyMask, "gsk_********cdef");
});

test("Save + Test on the ready-made choice reports its message in green", async () => {
  await open();
  await choose("builtin");
  const result = await press("Save + Test");
  assert.match(result.request.url(), /\/api\/save\?then=test$/);
  assert.equal(result.text, "Saved. Nothing to test: the ready-made reports will work in Tally.");
  assert.equal(result.color, green);
});

test("Load models fills the model list from the provider and keeps the selection", async () => {
  await open();
  await choose("custom");
  await page.getByLabel("Base URL").fill(providerBase + "/v1");
  const model = page.getByLabel("Model", { exact: true });
  const first = await press("Load models");
  assert.match(first.request.url(), /\/api\/save\?then=models$/);
  assert.equal(first.text, "2 models found.");
  assert.equal(first.color, green);
  assert.deepEqual(await model.locator("option").allTextContents(), ["Auto (recommended model)", "fake-large", "fake-small"]);

  await model.selectOption("fake-small");
  await press("Save");
  await open();
  await choose("custom");
  assert.equal(await model.inputValue(), "fake-small");
  await press("Load models");
  assert.equal(await model.inputValue(), "fake-small");
  assert.equal(await model.locator("option").count(), 3);

  const tested = await press("Save + Test");
  assert.equal(tested.text, "Test passed. Model: fake-small. You can now use AI Assistant in Tally.");
  assert.equal(tested.color, green);
});

test("a failing test shows its reason in red", async () => {
  await open();
  await choose("custom");
  await page.getByLabel("Base URL").fill(providerBase + "/bad/v1");
  const result = await press("Save + Test");
  assert.match(result.text, /^Test failed: .*HTTP 401: \{"error":"invalid api key"\}/);
  assert.equal(result.color, red);
});

test("saved values are shown as text and never reach the provider as extra headers", async () => {
  const markup = '<img src=x onerror="document.title=1">';
  const save = await fetch(bridgeURL + "api/save?then=models", {
    method: "POST",
    body: JSON.stringify({ provider: "custom", model: markup, custom_url: providerBase + "/v1", key: "k\r\nX-Injected: 1\u0007" }),
  });
  assert.equal(typeof (await save.json()).msg, "string");
  assert.equal(providerHeaders.some((h) => "x-injected" in h), false);
  assert.equal((await state()).providers.find((p) => p.ID === "custom").HasKey, true);
  await open();
  assert.equal(await page.locator("#provider").inputValue(), "custom");
  assert.equal(await page.getByLabel("Model", { exact: true }).inputValue(), markup);
  assert.equal(await page.locator("img").count(), 0);
  assert.equal(await page.title(), "Hisabot Settings");
});

test("the page switches to Hindi and back, every text from the one table", async () => {
  await open();
  await page.getByRole("button", { name: "हिन्दी" }).click();
  const hindi = async () => {
    assert.equal(await page.locator("html").getAttribute("lang"), "hi");
    assert.equal(await page.title(), "हिसाबॉट सेटिंग्स");
    assert.equal(await page.locator("h1").textContent(), "हिसाबॉट सेटिंग्स");
  };
  await hindi();
  assert.equal(await page.getByRole("button", { name: "हिन्दी" }).getAttribute("aria-pressed"), "true");
  const marked = await page.locator("[data-t]").evaluateAll((els) => els.map((e) => [e.dataset.t, e.textContent]));
  assert.ok(marked.length >= 20);
  for (const [key, text] of marked) assert.match(text, /[\u0900-\u097F]/, key);
  await page.getByLabel("कौन-सा एआई इस्तेमाल हो?").selectOption("mistral");
  assert.match(await page.getByLabel("एपीआई की").getAttribute("placeholder"), /की/);
  assert.equal(await page.getByRole("button", { name: "सेव + टेस्ट", exact: true }).isVisible(), true);
  await open();  // the choice outlives a reload
  await hindi();
  if (artefacts) {
    fs.mkdirSync(artefacts, { recursive: true });
    await page.screenshot({ path: path.join(artefacts, "settings-page-hi.png"), fullPage: true });
  }
  await page.getByRole("button", { name: "English" }).click();
  assert.equal(await page.locator("html").getAttribute("lang"), "en");
  assert.equal(await page.locator("h1").textContent(), "Hisabot Settings");
  assert.equal(await page.getByRole("button", { name: "Save", exact: true }).isVisible(), true);
});

test("a key this computer cannot read is asked for again, and a new key clears the notice", async () => {
  await open();
  const notice = page.locator("#keyLost");
  await choose("cerebras");  // run.sh starts the bridge with Cerebras's key sealed for another computer
  assert.equal(await notice.isVisible(), true);
  assert.match(await notice.textContent(), /cannot be read on this computer/);
  assert.equal(await page.getByLabel("API Key").getAttribute("placeholder"), "Paste the key here");
  await choose("groq");
  assert.equal(await notice.isVisible(), false);
  await choose("cerebras");
  await page.getByLabel("API Key").fill("csk-new-key-0123456789");
  await press("Save");
  assert.equal(await notice.isVisible(), false);
  const cerebras = (await state()).providers.find((p) => p.ID === "cerebras");
  assert.deepEqual([cerebras.KeyLost, cerebras.HasKey], [false, true]);
});

test("the page looks right on a wide and a narrow window", async () => {
  await open();
  await choose("groq");
  await page.getByLabel("Model", { exact: true }).focus();
  await press("Save");
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, "settings-page.png"), fullPage: true });
  await page.setViewportSize({ width: 360, height: 800 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a narrow window`);
  await page.screenshot({ path: path.join(artefacts, "settings-page-narrow.png"), fullPage: true });
  await page.setViewportSize({ width: 1000, height: 1400 });
});

test("with the bridge stopped the page says it could not reach the bridge, in red", async () => {
  await open();
  process.kill(bridgePid, "SIGTERM");
  await new Promise((r) => setTimeout(r, 300));
  const status = page.locator("#status");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Could not reach the bridge: "),
    null, { timeout: 10000 }).catch(async (e) => {
    throw new Error(`status: ${await status.textContent()}; bridge alive: ${alive(bridgePid)}`);
  });
  assert.equal(await status.evaluate((e) => getComputedStyle(e).color), red);
  assert.equal(await page.getByRole("button", { name: "Save", exact: true }).isEnabled(), true);
});
