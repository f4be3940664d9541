// Two computers whose Notebooks folders Syncthing keeps in step. Each is a folder of its
// own holding an installation of the built server (its own App Files and Notebooks) and a
// Syncthing home. Each server runs in a network namespace of its own (the port is fixed; see
// bridge.mjs) and is reached through a socket file; the two Syncthings talk over the test's
// loopback on free ports, with discovery, relays, NAT traversal, usage reports and upgrades
// off. The whole test runs in a private network namespace (scripts/in-netns.sh).
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { readPageFile, writeImportStyle } from "../../web/pagefile.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const SYNCTHING = "/usr/bin/syncthing";
const FOLDER = "notebooks";

// Why the test cannot run here, or null when it can.
export function skipReason() {
  if (process.env.SKEIN_E2E_SKIP) return process.env.SKEIN_E2E_SKIP;
  if (!fs.existsSync(SYNCTHING)) return "syncthing is not installed (scripts/setup.sh test installs it)";
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// n different ports no one listens on in this namespace now: all held until all are found.
async function freePorts(n) {
  const probes = await Promise.all(
    Array.from(
      { length: n },
      () =>
        new Promise((resolve, reject) => {
          const probe = net.createServer();
          probe.on("error", reject);
          probe.listen(0, "127.0.0.1", () => resolve(probe));
        }),
    ),
  );
  const ports = probes.map((p) => p.address().port);
  await Promise.all(probes.map((p) => new Promise((r) => p.close(r))));
  return ports;
}

// A request to the server behind a socket file, as a page of this computer sends it.
function request(socketPath, method, target, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { socketPath, method, path: target, headers: { Host: "127.0.0.1:8417", ...headers } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () =>
          resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }),
        );
      },
    );
    req.setTimeout(20000, () => req.destroy(new Error(`${method} ${target}: no answer in 20 s`)));
    req.on("error", reject);
    req.end(body);
  });
}

// A program run through bridge.mjs (with a socket file, or "-"), itself run by the
// commands `prefix` (none, or those entering a network namespace); the output is kept for
// the error messages; end() stops it.
function run(prefix, socket, command, args, options) {
  const bridge = [process.execPath, path.join(here, "bridge.mjs"), socket, command, ...args];
  const [first, ...rest] = [...prefix, ...bridge];
  const proc = spawn(first, rest, { stdio: ["pipe", "pipe", "pipe"], ...options });
  let output = "";
  const keep = (d) => {
    output = (output + d).slice(-20000);
  };
  proc.stdout.on("data", keep);
  proc.stderr.on("data", keep);
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  return {
    proc,
    output: () => output,
    async end() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      proc.kill("SIGTERM");
      const timer = setTimeout(() => proc.kill("SIGKILL"), 10000);
      await exited;
      clearTimeout(timer);
    },
  };
}

const query = (nb, sec, file) => new URLSearchParams({ notebook: nb, section: sec, file }).toString();

class Computer {
  constructor(name) {
    this.name = name;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), `skeinfold-sync-${name}-`));
    this.notebooks = path.join(this.dir, "Notebooks");
    this.socket = path.join(this.dir, "server.sock");
    this.home = path.join(this.dir, "syncthing");
    this.apiKey = crypto.randomBytes(16).toString("hex");
    const build = process.env.SKEIN_BINARY_DIR || path.join(root, "build");
    fs.copyFileSync(path.join(build, "skeinfold"), path.join(this.dir, "skeinfold"));
    fs.chmodSync(path.join(this.dir, "skeinfold"), 0o755);
    fs.mkdirSync(path.join(this.dir, "App Files"));
    fs.copyFileSync(
      path.join(build, "App Files", "Skeinfold.html"),
      path.join(this.dir, "App Files", "Skeinfold.html"),
    );
    // Syncthing shares a folder only while its marker is there.
    fs.mkdirSync(path.join(this.notebooks, ".stfolder"), { recursive: true });
    execFileSync(SYNCTHING, ["generate", `--home=${this.home}`, "--no-default-folder"], { stdio: "ignore" });
    this.deviceId = execFileSync(SYNCTHING, ["serve", `--home=${this.home}`, "--device-id"], {
      encoding: "utf8",
    }).trim();
  }

  async startServer() {
    // The server in a network namespace of its own, with the loopback up.
    const ownNetwork = ["unshare", "-n", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"'];
    this.server = run(ownNetwork, this.socket, path.join(this.dir, "skeinfold"), ["fg", "server"], {
      cwd: this.dir,
      env: { ...process.env, SKEINFOLD_NO_BROWSER: "1" },
    });
    const deadline = Date.now() + 30000;
    for (;;) {
      if (this.server.proc.exitCode !== null)
        throw new Error(`${this.name}: server exited at start:\n${this.server.output()}`);
      try {
        if (/running at/.test(this.server.output()) && (await this.api("GET", "/api/tree")).status === 200)
          return;
      } catch {
        /* not listening yet */
      }
      if (Date.now() > deadline)
        throw new Error(`${this.name}: server did not come up:\n${this.server.output()}`);
      await sleep(100);
    }
  }

  // The server's network namespace, for a browser of this computer.
  netns() {
    return `/proc/${this.server.proc.pid}/ns/net`;
  }

  // Syncthing's configuration: this computer and `other` at fixed loopback addresses, the
  // Notebooks folder shared between them and watched, nothing reaching outside. A value
  // left out of a folder here is zero, not Syncthing's default: conflict copies are asked for.
  writeSyncConfig(other) {
    const device = (c) =>
      `<device id="${c.deviceId}" name="${c.name}" compression="metadata">` +
      `<address>tcp://127.0.0.1:${c.listenPort}</address></device>`;
    const folderDevice = (c) => `<device id="${c.deviceId}"></device>`;
    const config = `<configuration version="36">
  <folder id="${FOLDER}" label="Notebooks" path="${this.notebooks}" type="sendreceive"
          rescanIntervalS="5" fsWatcherEnabled="true" fsWatcherDelayS="1" autoNormalize="true">
    ${folderDevice(this)}${folderDevice(other)}
    <maxConflicts>10</maxConflicts>
    <minDiskFree unit="%">1</minDiskFree>
  </folder>
  ${device(this)}
  ${device(other)}
  <gui enabled="true" tls="false"><address>127.0.0.1:${this.guiPort}</address><apikey>${this.apiKey}</apikey></gui>
  <options>
    <listenAddress>tcp://127.0.0.1:${this.listenPort}</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <urAccepted>-1</urAccepted>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <crashReportingEnabled>false</crashReportingEnabled>
    <startBrowser>false</startBrowser>
    <announceLANAddresses>false</announceLANAddresses>
    <stunKeepaliveStartS>0</stunKeepaliveStartS>
    <reconnectionIntervalS>1</reconnectionIntervalS>
  </options>
</configuration>
`;
    fs.writeFileSync(path.join(this.home, "config.xml"), config);
    this.other = other;
  }

  async startSync() {
    this.syncthing = run(
      [],
      "-",
      SYNCTHING,
      ["serve", `--home=${this.home}`, "--no-browser", "--no-restart", "--no-upgrade", "--logflags=0"],
      // STMONITORED: one process, without the monitor that would restart it, so that the
      // bridge ends Syncthing itself.
      {
        env: { ...process.env, STMONITORED: "1", STNOUPGRADE: "1", STNODEFAULTFOLDER: "1", HOME: this.home },
      },
    );
    const deadline = Date.now() + 30000;
    for (;;) {
      if (this.syncthing.proc.exitCode !== null)
        throw new Error(`${this.name}: syncthing exited at start:\n${this.syncthing.output()}`);
      try {
        if ((await this.rest("GET", "/rest/system/ping")).ping === "pong") return;
      } catch {
        /* not listening yet */
      }
      if (Date.now() > deadline)
        throw new Error(`${this.name}: syncthing did not come up:\n${this.syncthing.output()}`);
      await sleep(100);
    }
  }

  // Syncthing's REST API: the answer's JSON ({} when it has none).
  async rest(method, target) {
    const res = await fetch(`http://127.0.0.1:${this.guiPort}${target}`, {
      method,
      headers: { "X-API-Key": this.apiKey },
      signal: AbortSignal.timeout(60000),
    });
    if (!res.ok)
      throw new Error(`${this.name}: syncthing ${method} ${target}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return text ? JSON.parse(text) : {};
  }

  // Where this computer's Syncthing stands with the other one, for waits and messages.
  async syncState() {
    const peer = this.other.deviceId;
    const [status, completion, connections] = await Promise.all([
      this.rest("GET", `/rest/db/status?folder=${FOLDER}`),
      this.rest("GET", `/rest/db/completion?folder=${FOLDER}&device=${peer}`),
      this.rest("GET", "/rest/system/connections"),
    ]);
    return {
      connected: !!connections.connections[peer]?.connected,
      state: status.state,
      need: status.needTotalItems,
      otherNeeds: completion.needItems + completion.needDeletes,
    };
  }

  /* ---------- the server's API, with the password as from another computer ---------- */
  password() {
    return /^password=(.*)$/m
      .exec(fs.readFileSync(path.join(this.dir, "App Files", "jotwick.config"), "utf8"))[1]
      .trim();
  }
  api(method, target, { headers = {}, body } = {}) {
    return request(this.socket, method, target, {
      headers: { "X-Jotwick-Password": this.password(), ...headers },
      body,
    });
  }
  async json(target) {
    const res = await this.api("GET", target);
    if (res.status !== 200) throw new Error(`${this.name}: GET ${target}: ${res.status} ${res.body}`);
    return JSON.parse(res.body.toString("utf8"));
  }
  // The file names the tree lists in a section.
  async files(nb, sec) {
    const tree = await this.json("/api/tree");
    const section = tree.notebooks.find((n) => n.name === nb)?.sections.find((s) => s.name === sec);
    return section ? section.files.map((f) => f.name) : [];
  }
  async read(nb, sec, file) {
    const res = await this.api("GET", "/api/read?" + query(nb, sec, file));
    if (res.status !== 200) throw new Error(`${this.name}: read ${file}: ${res.status} ${res.body}`);
    return { doc: readPageFile(res.body), tag: res.headers.etag };
  }
  // Saves a page document as the page does: over the version `tag` when one is given.
  async save(nb, sec, file, doc, tag) {
    const res = await this.api("POST", "/api/save?" + query(nb, sec, file), {
      headers: { "Content-Type": "application/octet-stream", ...(tag ? { "If-Match": tag } : {}) },
      body: writeImportStyle(doc),
    });
    if (res.status !== 200) throw new Error(`${this.name}: save ${file}: ${res.status} ${res.body}`);
    return res.headers.etag;
  }
  async trash() {
    return (await this.json("/api/trash")).entries;
  }
  onDisk(...parts) {
    return path.join(this.notebooks, ...parts);
  }
  // What a failed wait shows of this computer: the files of a section with the colours of
  // their strokes, the trash, the end of the server's log and what it printed.
  async report(nb, sec) {
    const lines = [`--- computer ${this.name}`];
    if (nb) {
      const folder = this.onDisk(nb, sec);
      for (const name of fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []) {
        let what = "";
        try {
          what = readPageFile(fs.readFileSync(path.join(folder, name)))
            .strokesByPage[0].map((e) => e.color)
            .join(" ");
        } catch (err) {
          what = err.message;
        }
        lines.push(`${sec}/${name}: ${what}`);
      }
      lines.push(`trash: ${JSON.stringify((await this.trash().catch(() => [])).map((e) => e.name))}`);
    }
    const log = path.join(this.dir, "App Files", "server.log");
    if (fs.existsSync(log)) lines.push(...fs.readFileSync(log, "utf8").trimEnd().split("\n").slice(-12));
    lines.push(this.server.output().trimEnd());
    return lines.join("\n");
  }

  async stop() {
    await Promise.all([this.server?.end(), this.syncthing?.end()]);
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Starts both computers and waits until their Syncthings are connected.
export async function startComputers() {
  const a = new Computer("A"),
    b = new Computer("B");
  const both = [a, b];
  [a.guiPort, a.listenPort, b.guiPort, b.listenPort] = await freePorts(4);
  a.writeSyncConfig(b);
  b.writeSyncConfig(a);
  const started = await Promise.allSettled([a.startServer(), b.startServer(), a.startSync(), b.startSync()]);
  const failed = started.find((s) => s.status === "rejected");
  if (failed) {
    await Promise.all(both.map((c) => c.stop()));
    throw failed.reason;
  }
  const pair = {
    a,
    b,
    // Cuts the computers apart (each Syncthing pauses the other device) and resumes them.
    async pause() {
      await Promise.all(both.map((c) => c.rest("POST", `/rest/system/pause?device=${c.other.deviceId}`)));
      await pair.until(
        async () => !(await a.syncState()).connected && !(await b.syncState()).connected,
        "the computers to part",
      );
    },
    async resume() {
      // Each side takes in its own changes first, as it would have while apart.
      await Promise.all(both.map((c) => c.rest("POST", `/rest/db/scan?folder=${FOLDER}`)));
      await Promise.all(both.map((c) => c.rest("POST", `/rest/system/resume?device=${c.other.deviceId}`)));
    },
    // Waits until both Syncthings are connected and have nothing left to send or fetch,
    // and check() holds then; fails with where each stands, and the files of the section
    // [nb, sec] on both, after 60 s.
    async settled(check, what, [nb, sec] = []) {
      return pair.until(
        async () => {
          const states = await Promise.all(both.map((c) => c.syncState()));
          const quiet = states.every(
            (s) => s.connected && s.state === "idle" && s.need === 0 && s.otherNeeds === 0,
          );
          return quiet && (await check());
        },
        what,
        { nb, sec },
      );
    },
    async until(fn, what, { nb, sec, timeout = 60000 } = {}) {
      const deadline = Date.now() + timeout;
      let last;
      for (;;) {
        try {
          if (await fn()) return;
          last = null;
        } catch (err) {
          last = err;
        }
        if (Date.now() > deadline) {
          const states = await Promise.all(both.map((c) => c.syncState().catch((e) => e.message)));
          throw new Error(
            `timed out after ${timeout / 1000} s waiting for ${what}` +
              (last ? `: ${last.message}` : "") +
              `\nsync A: ${JSON.stringify(states[0])}\nsync B: ${JSON.stringify(states[1])}\n` +
              (await a.report(nb, sec)) +
              "\n" +
              (await b.report(nb, sec)),
          );
        }
        await sleep(200);
      }
    },
    stop: () => Promise.all(both.map((c) => c.stop())),
  };
  await pair.until(
    async () => (await a.syncState()).connected && (await b.syncState()).connected,
    "the computers to connect",
  );
  return pair;
}
