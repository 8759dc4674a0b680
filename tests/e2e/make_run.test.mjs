// The start script of `make run` (scripts/run) with the real program and the
// real cloud stand-in, in a scratch home without a display:
//   - without a D-Bus session bus, or with one that offers no Secret Service,
//     it chooses the file credential store and says so in one line;
//   - it starts the stand-in on loopback as the cloud, prints its address and
//     the provision code, keeps its state in the given file, and stops it when
//     the application ends (Ctrl-C);
//   - with FERROVANE_API_BASE_URL set, or the file store chosen by the user,
//     it starts no stand-in and says nothing about the store;
//   - the program alone, without any store, says on the terminal that it
//     could not start (no silent fallback to files).
//
//   node make_run.test.mjs --script scripts/run --build build
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { check, parseArgs, scratchEnvironment, stopAll } from "./harness.mjs";

const args = parseArgs();
if (!args.script || !args.build) {
  console.error("usage: make_run.test.mjs --script PATH --build DIR");
  process.exit(2);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "fv-make-run-"));
const children = [];
const cleanups = [];

// A scratch home with no credential store chosen, as a user's shell has.
function baseEnv() {
  const { home, env } = scratchEnvironment("fv-make-run-", { credentialStore: null });
  return {
    ...env,
    BUILD_DIR: path.resolve(args.build),
    STANDIN_PORT: "0",
    STANDIN_STATE: path.join(home, ".ferrovane", "cloud-standin-state.json"),
  };
}

/** Starts the script in its own process group; resolves once the program printed its address. */
function startScript(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(args.script, [], {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    children.push(child);
    let out = "";
    const timer = setTimeout(
      () => reject(new Error(`no program address in 60 s:\n${out}`)),
      60_000,
    );
    const seen = (d) => {
      out += d;
      if (/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/.test(out)) {
        clearTimeout(timer);
        resolve({ child, output: () => out });
      }
    };
    child.stdout.on("data", seen);
    child.stderr.on("data", seen);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the script ended with ${code} before the program started:\n${out}`));
    });
  });
}

/** Ctrl-C in the terminal: SIGINT to the whole process group; resolves with the exit status. */
function interrupt(child) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      process.kill(-child.pid, "SIGKILL");
      resolve("killed after 20 s");
    }, 20_000);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    });
    process.kill(-child.pid, "SIGINT");
  });
}

async function answers(url) {
  try {
    return (await fetch(`${url}/v1/health`)).ok;
  } catch {
    return false;
  }
}

const NOTICE =
  /^ferrovane: no Secret Service on a D-Bus session bus: keeping the keys in files under .+\/ferrovane\/credentials \(FERROVANE_CREDENTIAL_STORE=file\)$/m;

async function provision(base, slug) {
  const key = crypto.randomUUID();
  const res = await fetch(`${base}/v1/provision`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Operator-ID": "make-run-test",
      "Idempotency-Key": key,
    },
    body: JSON.stringify({
      provisionCode: "123456",
      idempotencyKey: key,
      companyName: "Make Run Test",
      slug,
      currencyCode: "PKR",
      timezone: "Asia/Karachi",
      locale: "en-PK",
      ownerFullName: "Owner",
      ownerEmail: `owner@${slug}.example.com`,
      ownerPasswordPlaintext: "Copper-Lantern-47-Harbor",
    }),
  });
  return res.status;
}

async function lookUp(base, slug) {
  return (await fetch(`${base}/v1/tenant/lookup?slug=${slug}`)).status;
}

// Starts the script, checks what it printed and that the stand-in works as
// the cloud, runs `during` with the stand-in's address, then ends it as with Ctrl-C.
async function withStandin(env, what, during = async () => undefined) {
  const run = await startScript(env);
  const out = run.output();
  check(NOTICE.test(out), `${what}: no file-store notice:\n${out}`);
  const address =
    /^ferrovane: cloud stand-in: (http:\/\/127\.0\.0\.1:\d+) \(workspaces kept in (.+?),/m.exec(
      out,
    );
  check(address, `${what}: no stand-in address:\n${out}`);
  check(address[2] === env.STANDIN_STATE, `${what}: state file ${address[2]}`);
  check(
    /^ferrovane: provision code: 123456 \(asked for when creating a workspace\)$/m.test(out),
    `${what}: provision code:\n${out}`,
  );
  check(await answers(address[1]), `${what}: the stand-in does not answer`);
  check(
    /^ferrovane: messaging stand-in \(WhatsApp\): http:\/\/127\.0\.0\.1:\d+, control token: \S+$/m.test(
      out,
    ) || /^ferrovane: the messaging stand-in did not start/m.test(out),
    `${what}: no messaging stand-in line:\n${out}`,
  );
  // The program took the file store: the database key is a file in the credential folder.
  const credentials = path.join(env.XDG_DATA_HOME, "ferrovane", "credentials");
  for (
    let i = 0;
    i < 100 && !(fs.existsSync(credentials) && fs.readdirSync(credentials).length > 0);
    i += 1
  ) {
    await new Promise((r) => setTimeout(r, 100));
  }
  check(
    fs.existsSync(credentials) && fs.readdirSync(credentials).length > 0,
    `${what}: no key in ${credentials}`,
  );
  check(!/failed to start/i.test(run.output()), `${what}: start failure:\n${run.output()}`);
  await during(address[1]);

  const status = await interrupt(run.child);
  check(
    status === 130 || status === 0,
    `${what}: the script ended with ${status}:\n${run.output()}`,
  );
  check(
    /^ferrovane: cloud stand-in stopped$/m.test(run.output()),
    `${what}: no stop notice:\n${run.output()}`,
  );
  check(
    !(await answers(address[1])),
    `${what}: the stand-in still answers after the application ended`,
  );
  check(fs.existsSync(env.STANDIN_STATE), `${what}: no state file`);
  check(
    (fs.statSync(env.STANDIN_STATE).mode & 0o077) === 0,
    `${what}: the state file is readable by others`,
  );
}

async function main() {
  // 1. No session bus at all. A workspace created on the stand-in with the
  // printed code is still there at the next run.
  const noBus = baseEnv();
  await withStandin(noBus, "without a bus", async (base) => {
    const status = await provision(base, "kept-between-runs");
    check(status === 201, `provisioning with the printed code answered ${status}`);
  });
  await withStandin(noBus, "the second run", async (base) => {
    const status = await lookUp(base, "kept-between-runs");
    check(status === 200, `the workspace of the first run is gone (lookup answered ${status})`);
  });

  // 2. A session bus that offers no Secret Service (no service folders).
  const busEnv = baseEnv();
  const config = path.join(scratch, "bus.conf");
  fs.writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=${path.join(scratch, "bus.sock")}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const daemon = spawnSync(
    "dbus-daemon",
    [`--config-file=${config}`, "--fork", "--print-address=1", "--print-pid=1"],
    {
      encoding: "utf8",
    },
  );
  if (daemon.status === 0) {
    const [address, pid] = daemon.stdout.trim().split("\n");
    cleanups.push(() => process.kill(Number(pid), "SIGTERM"));
    busEnv.DBUS_SESSION_BUS_ADDRESS = address;
    await withStandin(busEnv, "with a bus without a Secret Service", async (base) => {
      check((await provision(base, "bus-case")) === 201, "provisioning on the stand-in failed");
    });
  } else {
    console.log(`dbus-daemon unavailable (${daemon.stderr?.trim()}): the bus case is left out`);
  }

  // 3. A configured cloud and a chosen store: no stand-in, no notice.
  const configured = baseEnv();
  configured.FERROVANE_API_BASE_URL = "http://127.0.0.1:9";
  configured.FERROVANE_CREDENTIAL_STORE = "file";
  const run = await startScript(configured);
  const out = run.output();
  check(
    /^ferrovane: cloud: http:\/\/127\.0\.0\.1:9 \(FERROVANE_API_BASE_URL\)$/m.test(out),
    `configured cloud:\n${out}`,
  );
  check(!/stand-in/.test(out) && !NOTICE.test(out), `configured: ${out}`);
  check(!fs.existsSync(configured.STANDIN_STATE), "configured: a stand-in state was written");
  await interrupt(run.child);

  // 4. The program itself, started without the script, without a bus and
  // without a chosen store: it says on the terminal that it could not start.
  const bare = baseEnv();
  const program = spawn(path.join(bare.BUILD_DIR, "src", "ferrovane"), [], {
    env: bare,
    stdio: ["ignore", "pipe", "pipe"],
  });
  children.push(program);
  let stderr = "";
  program.stderr.on("data", (d) => (stderr += d));
  for (let i = 0; i < 300 && !/Ferrovane failed to start/.test(stderr); i += 1)
    await new Promise((r) => setTimeout(r, 100));
  check(
    /^Ferrovane failed to start: credential store unavailable: cannot reach the Secret Service/m.test(
      stderr,
    ),
    `no start failure on the terminal:\n${stderr}`,
  );
  check(
    !fs.existsSync(path.join(bare.XDG_DATA_HOME, "ferrovane", "credentials")),
    "a file store was used without being chosen",
  );
  program.kill("SIGTERM");
}

let status = 0;
try {
  await main();
  console.log("1 passed, 0 failed");
} catch (err) {
  console.error(err?.stack || String(err));
  console.log("0 passed, 1 failed");
  status = 1;
} finally {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
  }
  for (const f of cleanups) {
    try {
      f();
    } catch {
      // already gone
    }
  }
  fs.rmSync(scratch, { recursive: true, force: true });
  await stopAll();
}
process.exit(status);
