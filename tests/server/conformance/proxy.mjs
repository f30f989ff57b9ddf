// A loopback proxy that adds the bearer token to every request, for test
// peers that cannot send an Authorization header of their own. Everything
// else (method, target, Host and the other headers, body) passes unchanged,
// and the response comes back as the server sent it.
// Usage: node proxy.mjs <server-port> <token-file>
// Prints the port it listens on as the first line of standard output.
import fs from "node:fs";
import http from "node:http";

const [serverPort, tokenFile] = process.argv.slice(2);
if (!serverPort || !tokenFile) {
  console.error("usage: node proxy.mjs <server-port> <token-file>");
  process.exit(2);
}
const token = fs.readFileSync(tokenFile, "utf8").trimEnd();

const proxy = http.createServer((req, res) => {
  const headers = { ...req.headers, authorization: `Bearer ${token}` };
  const upstream = http.request(
    { host: "127.0.0.1", port: Number(serverPort), method: req.method, path: req.url, headers },
    (reply) => {
      res.writeHead(reply.statusCode ?? 502, reply.headers);
      reply.pipe(res);
    });
  upstream.on("error", (err) => {
    if (!res.headersSent) res.writeHead(502, { "content-type": "text/plain" });
    res.end(`proxy: ${err.message}`);
  });
  req.pipe(upstream);
});
proxy.listen(0, "127.0.0.1", () => {
  console.log(String(proxy.address().port));
});
