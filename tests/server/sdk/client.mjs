// Drives skelvane-server with the official MCP TypeScript SDK client over
// standard input and output: handshake, tool catalog, every editing tool,
// save and load, compose, import, export and commit, and requests that
// carry "_meta".
// Usage: node client.mjs <server-binary> <examples-dir> <test-data-dir>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema, InitializeResultSchema } from "@modelcontextprotocol/sdk/types.js";

import { loadCatalog, SCENE_ELEMENTS, stepRunner, TOOLS, toolChecker } from "./shared.mjs";

const [serverBin, examplesDir, dataDir] = process.argv.slice(2);
if (!serverBin || !examplesDir || !dataDir) {
  console.error("usage: node client.mjs <server-binary> <examples-dir> <test-data-dir>");
  process.exit(2);
}

const CATALOG = loadCatalog(dataDir);

// The launch root: a fresh directory holding a copy of the sample scene.
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "skelvane-sdk-")));
const scene = path.join(root, "scene.quelma");
const sceneText = fs.readFileSync(path.join(examplesDir, "scene.quelma"));
fs.writeFileSync(scene, sceneText);

const transport = new StdioClientTransport({
  command: path.resolve(serverBin),
  args: ["--root", root, scene],
  cwd: root,
  // The whole environment, so that sanitizer settings reach the server.
  env: { ...process.env },
  stderr: "pipe",
});
let log = "";
transport.stderr.on("data", (chunk) => { log += chunk.toString("utf8"); });

const client = new Client({ name: "skelvane-e2e", version: "1.0.0" }, { capabilities: {} });

const { step, passed } = stepRunner();
const expectTool = toolChecker(client);

let exitCode = null;
let failed = true;
try {
  await step("connect", async () => {
    await client.connect(transport);
    assert.deepEqual(client.getServerVersion(), { name: "skelvane-server", version: "0.1.0" });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const instructions = client.getInstructions();
    assert.match(instructions, /^This server edits Quelm documents \u2014 an ordered tree/);
    assert.equal(instructions.split("\n\n").length, 3);
  });

  await step("ping", async () => {
    assert.deepEqual(await client.ping(), {});
  });

  await step("tools/list", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools, CATALOG);
    assert.deepEqual(tools.map((t) => t.name), TOOLS);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, "object", tool.name);
      assert.equal(typeof tool.description, "string", tool.name);
    }
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    assert.deepEqual(byName.describe.inputSchema, { type: "object", properties: {}, required: [] });
    assert.deepEqual(byName.set_property.inputSchema.required, ["path", "name", "value"]);
    assert.deepEqual(byName.set_property.inputSchema.properties.value, {
      description: "Scalar (number/string/bool) or a numeric array, e.g. [0,1,0]",
    });
    assert.equal(byName.commit.inputSchema.properties.push.type, "boolean");
    // The catalog is the same on every call.
    const again = await client.listTools();
    assert.deepEqual(again.tools, tools);
  });

  await step("describe", async () => {
    await expectTool("describe", {}, `document: ${scene}\n` + SCENE_ELEMENTS);
  });

  await step("editing tools", async () => {
    await expectTool("define_element", { path: "/world/cube", type: "Box" }, "defined /world/cube [Box]");
    await expectTool("define_element", { path: "/world/cube", type: "Box" },
      "an element already exists at /world/cube", true);
    await expectTool("set_property", { path: "/world/cube", name: "size", value: [1, 2, 3], dtype: "float3" },
      "set /world/cube.size (3 values)");
    await expectTool("set_property", { path: "/world/cube", name: "count", value: 2.5, dtype: "int32" },
      "set /world/cube.count");
    await expectTool("set_property", { path: "/world/cube", name: "label", value: "crate" },
      "set /world/cube.label");
    await expectTool("set_property", { path: "/world/cube", name: "weight" },
      "missing 'value' (a JSON scalar or a numeric array)", true);
    await expectTool("set_metadata", { path: "/world/cube", key: "owner", value: "e2e" }, "set metadata owner");
    await expectTool("remove_property", { path: "/world/cube", name: "label" }, "removed property label");
    await expectTool("get_element", { path: "/world/cube" },
      "path: /world/cube\ntype: Box\nproperties:\n  count : int32 = 3\n  size : float32[3] (3 elems)\n" +
      "metadata:\n  owner = e2e\nchildren:\n");
    await expectTool("connect", { source: "/world/driver.out", target: "/world/cube.count" },
      "connected /world/driver.out -> /world/cube.count");
    await expectTool("disconnect", { target: "/world/cube.count" }, "disconnected /world/cube.count");
    await expectTool("disconnect", { target: "/world/cube.count" }, "no connection into /world/cube.count", true);
    await expectTool("rename_element", { from: "/world/cube", to: "/settings/box" }, "renamed to /settings/box");
    await expectTool("get_element", { path: "/world/cube" }, "no element at /world/cube", true);
    await expectTool("remove_element", { path: "/settings/box" }, "removed 1 element(s) under /settings/box");
    await expectTool("get_element", { path: "/world/sphere" },
      "path: /world/sphere\ntype: Sphere\nproperties:\n  color : float32[3] (3 elems)\n" +
      "  radius : float32 = 1.5\n  visible : bool = true\nmetadata:\n  material = glass\nchildren:\n");
    await expectTool("Describe", {}, "unknown tool: Describe", true);
  });

  await step("_meta", async () => {
    // A request related to a task carries "_meta" with a key that no element
    // name can hold; the server answers it as without it.
    const meta = { "io.modelcontextprotocol/related-task": { taskId: "1" } };
    const init = await client.request({
      method: "initialize",
      params: {
        protocolVersion: "2025-06-18",
        capabilities: {},
        clientInfo: { name: "skelvane-e2e", version: "1.0.0" },
        _meta: meta,
      },
    }, InitializeResultSchema);
    assert.equal(init.protocolVersion, "2025-06-18");
    assert.deepEqual(init.serverInfo, { name: "skelvane-server", version: "0.1.0" });
    assert.deepEqual(await client.request({ method: "ping", params: { _meta: meta } }, EmptyResultSchema), {});
    const { tools } = await client.listTools({ _meta: meta });
    assert.deepEqual(tools, CATALOG);
    const defined = await client.callTool(
      { name: "define_element", arguments: { path: "/world/tagged", type: "Tag" }, _meta: meta });
    assert.deepEqual(defined.content, [{ type: "text", text: "defined /world/tagged [Tag]" }]);
    assert.equal(defined.isError, undefined);
    const removed = await client.callTool(
      { name: "remove_element", arguments: { path: "/world/tagged" }, _meta: meta });
    assert.deepEqual(removed.content, [{ type: "text", text: "removed 1 element(s) under /world/tagged" }]);
    // Inside the arguments such a key still refuses the request.
    await assert.rejects(
      client.callTool({ name: "get_element", arguments: { path: "/world", extra: { "x-y": {} } } }),
      (err) => err.code === -32600 && /not a representable element name/.test(err.message));
  });

  await step("save and load", async () => {
    const text = path.join(root, "copy.quelma");
    await expectTool("save", { path: "copy.quelma" }, `saved ${sceneText.length} bytes to ${text}`);
    assert.deepEqual(fs.readFileSync(text), sceneText);

    const crate = path.join(root, "copy.quelm");
    const saved = await client.callTool({ name: "save", arguments: { path: "copy.quelm" } });
    assert.equal(saved.isError, undefined);
    assert.deepEqual(saved.content,
      [{ type: "text", text: `saved ${fs.statSync(crate).size} bytes to ${crate}` }]);
    assert.deepEqual(fs.readFileSync(crate).subarray(0, 6), Buffer.from("QELMC\0", "latin1"));

    await expectTool("define_element", { path: "/scratch", type: "X" }, "defined /scratch [X]");
    await expectTool("load", { path: "copy.quelm" }, `loaded ${crate} (5 elements)`);
    await expectTool("describe", {}, `document: ${crate}\n` + SCENE_ELEMENTS);
    await expectTool("load", { path: "../outside.quelma" }, "../outside.quelma: path escapes the document root", true);
    await expectTool("load", { path: "absent.quelma" }, `cannot read ${path.join(root, "absent.quelma")}`, true);
  });

  await step("search", async () => {
    const result = await client.callTool({ name: "search", arguments: {} });
    assert.equal(result.isError, undefined);
    const [head, ...lines] = result.content[0].text.split("\n");
    assert.equal(head, `3 skelvane file(s) under ${root}:`);
    assert.equal(lines.pop(), "");
    assert.deepEqual(lines.sort(), ["copy.quelm", "copy.quelma", "scene.quelma"].map((f) => `  ${root}/${f}`));
  });
  await step("compose, import, export and commit", async () => {
    await expectTool("compose", { path: "scene.quelma" }, `composed ${scene} \u2192 5 elements`);
    await expectTool("compose", { path: "../elsewhere.quelma" },
      "../elsewhere.quelma: path escapes the document root", true);

    fs.writeFileSync(path.join(root, "in.json"), '{"a":{"b":[1,2]}}');
    await expectTool("import", { path: "in.json" }, "imported in.json as json (3 elements)");
    const out = path.join(root, "out.json");
    await expectTool("export", { path: "out.json" }, `exported as json to ${out} (17 bytes)`);
    assert.equal(fs.readFileSync(out, "utf8"), '{"a":{"b":[1,2]}}');
    await expectTool("export", { path: "out.md" },
      "cannot export the document as md (the document can't be represented in that format)", true);

    // The open file is still the scene: import does not change it.
    await expectTool("commit", { message: "sdk" }, `git add failed (is ${root} a git repository?)`, true);
    execFileSync("git", ["init", "-q", root]);
    await expectTool("commit", { message: "sdk" }, 'committed scene.quelma ("sdk")');
    await expectTool("commit", { message: "sdk" }, "nothing to commit (no changes since the last commit)");
  });
  failed = false;
} finally {
  const child = transport._process;  // kept to read the exit status after close
  await client.close();
  if (child) {
    if (child.exitCode === null && child.signalCode === null) {
      await new Promise((resolve) => child.once("close", resolve));
    }
    exitCode = child.exitCode;
  }
  fs.rmSync(root, { recursive: true, force: true });
  if (failed) process.stderr.write(`server log:\n${log}`);
}

assert.equal(exitCode, 0, "server exit status at the end of input");
const messages = log.split("\n").filter((l) => l !== "");
for (const line of messages) assert.match(line, /^\[\d\d:\d\d:\d\d\] /, "log line stamp");
assert.equal(messages[0].slice(11), `document: ${scene}  (5 elements)`);
assert.equal(messages[1].slice(11), "skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)");
assert.equal(messages[2].slice(11), "initialize");
assert.equal(messages.filter((l) => l.slice(11) === "initialize").length, 2, "initialize log lines");
console.log(`sdk client: ${passed()} passed, 0 failed`);
