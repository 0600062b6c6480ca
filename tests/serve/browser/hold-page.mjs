// Keeps the live view open in headless Chromium for a while, as a person
// leaving the page open would (scripts/bench-serve measures the server then).
//   node hold-page.mjs <url> <seconds>
import { launchChromium, openPage } from "./cdp.mjs";

const [url, seconds] = process.argv.slice(2);
const browser = await launchChromium();
try {
  const page = await openPage(browser);
  await page.viewport(1280, 900, false);
  await page.navigate(url);
  await page.waitFor(`document.body.dataset.state === "live"`, 10000, "the page to go live");
  console.log("open");
  await new Promise((r) => setTimeout(r, Math.min(Number(seconds) || 30, 600) * 1000));
  const errors = page.errors.length;
  console.log(errors ? `closed with ${errors} console errors` : "closed");
} finally {
  await browser.close();
}
