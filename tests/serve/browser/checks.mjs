// The checks of a browser test: each said on a line of its own, and a closing
// "N passed, N failed" line with the exit code to match.
let passed = 0;
let failed = 0;

export function check(ok, what, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || !detail ? "" : ": " + detail}`);
}

export function finish() {
  console.log(`browser: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
