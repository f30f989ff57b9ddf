#!/usr/bin/env bash
# Runs an MCP SDK client test against a skelvane-server binary: client.mjs
# (standard input and output) unless another script is named, such as
# http-client.mjs (HTTP mode). The pinned SDK is installed with `npm ci` into
# a folder beside the binary (again only when the lock file changed); the
# scripts run from there.
# Usage: run.sh <skelvane-server binary> [client script]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
project="$(cd "$here/../../.." && pwd)"
server="${1:?usage: run.sh <skelvane-server binary>}"
server="$(cd "$(dirname "$server")" && pwd)/$(basename "$server")"
script="${2:-client.mjs}"
work="$(dirname "$server")/sdk-client"

# Node.js and npm come from the machine, or from scripts/deps when missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    "$project/scripts/deps" test
fi

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/.npmrc" "$here"/*.mjs "$work/"
stamp="$work/node_modules/.skelvane-package-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
    (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$stamp"
fi

exec node "$work/$script" "$server" "$project/examples" "$project/tests/data"
