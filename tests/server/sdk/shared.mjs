// What the SDK client tests share: the expected tool catalog and sample
// scene listing, and helpers that run named steps and check tool results.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

// The tools/list catalog exactly as the server sends it.
export function loadCatalog(dataDir) {
  return JSON.parse(fs.readFileSync(path.join(dataDir, "server", "tool_catalog.json"), "utf8"));
}

export const TOOLS = [
  "describe", "get_element", "define_element", "remove_element", "rename_element",
  "set_property", "remove_property", "set_metadata", "connect", "disconnect",
  "save", "load", "search", "compose", "import", "export", "commit",
];

export const SCENE_ELEMENTS =
  "  /world  [Group]  1 props\n" +
  "  /world/sphere  [Sphere]  3 props\n" +
  "  /world/sun  [Light]  5 props\n" +
  "  /world/driver  [Driver]  1 props\n" +
  "  /settings  []  0 props\n";

// Named steps: a failure names its step; passed() counts the others.
export function stepRunner() {
  let steps = 0;
  async function step(name, body) {
    try {
      await body();
      steps += 1;
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
  return { step, passed: () => steps };
}

// Calls a tool and checks its one text item and its error flag.
export function toolChecker(client) {
  return async function expectTool(name, args, text, isError = false) {
    const result = await client.callTool({ name, arguments: args });
    assert.deepEqual(result.content, [{ type: "text", text }], `${name} ${JSON.stringify(args)}`);
    assert.equal(result.isError === true, isError, `${name}: isError`);
    return result;
  };
}
