// The harness's own rule: a call to the program from a test has a time limit.
// The program is stopped (SIGSTOP) once its page is up; a call through
// invokeInPage and a page script of the test's own that calls the program
// each fail within the limit, naming the command, instead of waiting for
// CTest's timeout; once the program goes on (SIGCONT) it answers again.
//
//   node call_time_limit.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin
import fs from "node:fs";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  setCallTimeLimit,
  startApplication,
} from "./harness.mjs";

const args = e2eArguments("call_time_limit.e2e.mjs");
const LIMIT_MS = 3_000;

// Resolves once every thread of process `pid` is stopped (state "T" in /proc).
async function stopped(pid) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const tasks = fs.readdirSync(`/proc/${pid}/task`);
    const states = tasks.map((t) => {
      const stat = fs.readFileSync(`/proc/${pid}/task/${t}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
    });
    if (states.every((s) => s === "T" || s === "t")) return;
    check(Date.now() < deadline, `the program did not stop: ${states.join("")}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Resolves with the error `call` rejects with, and how long it took.
async function refusal(call) {
  const started = Date.now();
  try {
    await call();
  } catch (err) {
    return { message: String(err?.message ?? err), ms: Date.now() - started };
  }
  return { message: null, ms: Date.now() - started };
}

await e2eMain(async () => {
  const run = await startApplication(args);
  const page = await run.newPage();
  await page.waitForFunction(() => typeof window.__FERROVANE__?.invoke === "function", null, {
    timeout: 20_000,
  });
  check((await invokeInPage(page, "app_get_build_info", {})).channel, "no build information");

  setCallTimeLimit(LIMIT_MS);
  process.kill(run.app.child.pid, "SIGSTOP");
  try {
    // The signal is taken when the kernel next schedules the program: a call sent before
    // it is stopped would still be answered.
    await stopped(run.app.child.pid);
    const viaHarness = await refusal(() => invokeInPage(page, "app_get_build_info", {}));
    check(
      viaHarness.message?.includes("app_get_build_info gave no answer in 3000 ms"),
      `invokeInPage with the program stopped: ${JSON.stringify(viaHarness)}`,
    );
    const viaScript = await refusal(() =>
      page.evaluate(() => window.__FERROVANE__.invoke("auth_restore_session")),
    );
    check(
      viaScript.message?.includes("auth_restore_session gave no answer in 3000 ms"),
      `a page script with the program stopped: ${JSON.stringify(viaScript)}`,
    );
    for (const [what, r] of [
      ["invokeInPage", viaHarness],
      ["the page script", viaScript],
    ])
      check(r.ms < 4 * LIMIT_MS, `${what} failed after ${r.ms} ms, not at its limit`);
  } finally {
    process.kill(run.app.child.pid, "SIGCONT");
  }
  setCallTimeLimit(30_000);
  check(
    (await invokeInPage(page, "app_get_build_info", {})).channel,
    "the program did not answer once it went on",
  );
});
