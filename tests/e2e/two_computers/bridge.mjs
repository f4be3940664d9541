// One computer's server: runs inside the computer's own network namespace, where the
// server has port 8417 to itself, starts it there and passes the connections made to a
// socket file (files are shared between the namespaces) on to it. Ends the server and
// itself on SIGTERM.
//   node bridge.mjs SOCKET PROGRAM ARGS...
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

const [socketPath, program, ...args] = process.argv.slice(2);
const server = spawn(program, args, { stdio: "inherit" });
server.on("exit", (code, signal) => process.exit(signal ? 1 : (code ?? 1)));
process.on("SIGTERM", () => server.kill("SIGTERM"));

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
