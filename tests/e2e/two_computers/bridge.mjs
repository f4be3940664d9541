// Runs a program of one computer and ends it (SIGTERM) on SIGTERM or when the test that
// started this goes (its pipe to our input closes), so that no server or Syncthing outlives
// a test that was stopped. With a socket file it is one computer's server: it runs inside
// the computer's own network namespace, where the server has port 8417 to itself, and
// passes the connections made to the socket file (files are shared between the namespaces)
// on to it.
//   node bridge.mjs SOCKET|- PROGRAM ARGS...
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

const [socketPath, program, ...args] = process.argv.slice(2);
const child = spawn(program, args, { stdio: ["ignore", "inherit", "inherit"] });
child.on("exit", (code, signal) => process.exit(signal ? 1 : (code ?? 1)));
const end = () => child.kill("SIGTERM");
process.on("SIGTERM", end);
process.stdin.on("end", end);
process.stdin.resume();

if (socketPath !== "-") {
  fs.rmSync(socketPath, { force: true });
  net
    .createServer((client) => {
      const upstream = net.connect(8417, "127.0.0.1");
      client.pipe(upstream).pipe(client);
      const drop = () => {
        client.destroy();
        upstream.destroy();
      };
      client.on("error", drop);
      upstream.on("error", drop);
    })
    .listen(socketPath);
}
