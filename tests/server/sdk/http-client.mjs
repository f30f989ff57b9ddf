// Drives skelvane-server in HTTP mode with the official MCP TypeScript SDK
// client (StreamableHTTPClientTransport, the bearer token in requestInit):
// handshake, tool catalog, editing and saving, concurrent calls, and a
// client with a wrong token turned away. The token never shows in the log.
// Usage: node http-client.mjs <server-binary> <examples-dir> <test-data-dir>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { loadCatalog, SCENE_ELEMENTS, stepRunner, TOOLS, toolChecker } from "./shared.mjs";

const [serverBin, examplesDir, dataDir] = process.argv.slice(2);
if (!serverBin || !examplesDir || !dataDir) {
  console.error("usage: node http-client.mjs <server-binary> <examples-dir> <test-data-dir>");
  process.exit(2);
}
const CATALOG = loadCatalog(dataDir);

// The launch root holds a copy of the sample scene and the token file.
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "skelvane-sdk-http-")));
const scene = path.join(root, "scene.quelma");
const sceneText = fs.readFileSync(path.join(examplesDir, "scene.quelma"));
fs.writeFileSync(scene, sceneText);
const token = crypto.randomBytes(24).toString("hex");
const tokenFile = path.join(root, "token");
fs.writeFileSync(tokenFile, `${token}\n`);

// The server on a port the system chooses; the port is read from its log.
const server = spawn(path.resolve(serverBin), ["--root", root, "--http", "0", "--token-file", tokenFile, scene], {
  cwd: root,
  env: { ...process.env },
  stdio: ["ignore", "pipe", "pipe"],
});
let log = "";
const port = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 30000);
  server.stderr.on("data", (chunk) => {
    log += chunk.toString("utf8");
    const found = /MCP over HTTP on 127\.0\.0\.1:(\d+) \(bearer token required\)/.exec(log);
    if (found) {
      clearTimeout(timer);
      resolve(Number(found[1]));
    }
  });
  server.once("exit", (code) => reject(new Error(`server exited with ${code}:\n${log}`)));
});
const url = new URL(`http://127.0.0.1:${port}/mcp`);

function connectWith(bearer) {
  const client = new Client({ name: "skelvane-e2e-http", version: "1.0.0" }, { capabilities: {} });
  const transport = new StreamableHTTPClientTransport(url, {
    requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
  });
  return { client, transport };
}

const { client, transport } = connectWith(token);
const { step, passed } = stepRunner();
const expectTool = toolChecker(client);

let failed = true;
try {
  await step("connect", async () => {
    await client.connect(transport);
    assert.deepEqual(client.getServerVersion(), { name: "skelvane-server", version: "0.1.0" });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.match(client.getInstructions(), /^This server edits Quelm documents \u2014 an ordered tree/);
    assert.equal(transport.sessionId, "skelvane-server");
  });

  await step("ping", async () => {
    assert.deepEqual(await client.ping(), {});
  });

  await step("tools/list", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools, CATALOG);
    assert.deepEqual(tools.map((t) => t.name), TOOLS);
  });

  await step("editing and saving", async () => {
    await expectTool("describe", {}, `document: ${scene}\n` + SCENE_ELEMENTS);
    await expectTool("define_element", { path: "/world/cube", type: "Box" }, "defined /world/cube [Box]");
    await expectTool("set_property", { path: "/world/cube", name: "count", value: 3, dtype: "int32" },
      "set /world/cube.count");
    await expectTool("get_element", { path: "/world/cube" },
      "path: /world/cube\ntype: Box\nproperties:\n  count : int32 = 3\nmetadata:\nchildren:\n");
    await expectTool("remove_element", { path: "/world/cube" }, "removed 1 element(s) under /world/cube");
    await expectTool("save", { path: "copy.quelma" }, `saved ${sceneText.length} bytes to ${path.join(root, "copy.quelma")}`);
    assert.deepEqual(fs.readFileSync(path.join(root, "copy.quelma")), sceneText);
    await expectTool("Describe", {}, "unknown tool: Describe", true);
  });

  await step("concurrent calls", async () => {
    // Each request is its own connection; the server answers them one at a
    // time, each with its own reply.
    const names = Array.from({ length: 24 }, (_, i) => `n${i}`);
    const results = await Promise.all(names.map((name) =>
      client.callTool({ name: "define_element", arguments: { path: `/settings/${name}`, type: "Tag" } })));
    results.forEach((result, i) =>
      assert.deepEqual(result.content, [{ type: "text", text: `defined /settings/${names[i]} [Tag]` }]));
    await expectTool("remove_element", { path: "/settings" }, `removed ${names.length + 1} element(s) under /settings`);
  });

  await step("wrong token", async () => {
    const intruder = connectWith(`${token.slice(0, -1)}x`);
    await assert.rejects(intruder.client.connect(intruder.transport), (err) => err.code === 401);
    const shorter = connectWith(token.slice(1));
    await assert.rejects(shorter.client.connect(shorter.transport), (err) => err.code === 401);
  });
  failed = false;
} finally {
  await client.close();
  server.kill("SIGKILL");
  fs.rmSync(root, { recursive: true, force: true });
  if (failed) process.stderr.write(`server log:\n${log}`);
}

assert.ok(!log.includes(token), "the token appears in the log");
const messages = log.split("\n").filter((l) => l !== "");
for (const line of messages) assert.match(line, /^\[\d\d:\d\d:\d\d\] /, "log line stamp");
assert.equal(messages[0].slice(11), `document: ${scene}  (5 elements)`);
assert.equal(messages[1].slice(11),
  `skelvane-server 0.1.0 \u2014 MCP over HTTP on 127.0.0.1:${port} (bearer token required)`);
assert.equal(messages[2].slice(11), "initialize");
console.log(`sdk http client: ${passed()} passed, 0 failed`);
