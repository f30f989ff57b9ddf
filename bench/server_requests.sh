#!/usr/bin/env bash
# Request throughput of skelvane-server over standard input: pipes N JSON-RPC
# requests (ping, get_element and set_property, back to back) into the
# optimised server (build/server, or the binary named by SKELVANE_SERVER)
# opened on a generated document of 100,000 elements, and prints requests
# per second for the mix and for each method alone.
# Usage: bench/server_requests.sh [N]   (default 30000 requests per run)
set -euo pipefail
cd "$(dirname "$0")/.."

n="${1:-30000}"
server=${SKELVANE_SERVER:-build/server/skelvane-server}
if [[ -z ${SKELVANE_SERVER:-} ]]; then
    scripts/deps server
    [[ -f build/server/build.ninja ]] || cmake --preset server >/dev/null
    cmake --build --preset server
fi >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 100 groups of 999 items: 100,000 elements, each item with two properties.
awk 'BEGIN {
    print "#quelma 4.0"
    for (g = 0; g < 100; g++) {
        printf "def Group \"g%d\" {\n", g
        for (e = 0; e < 999; e++) {
            printf "    def Item \"e%d\" {\n        int n = %d\n        float x = %d.5\n    }\n", e, e, g
        }
        print "}"
    }
}' >"$work/doc.quelma"

# requests KIND: N request lines; KIND is mix, ping, get or set. Paths spread
# over the whole document.
requests() {
    awk -v n="$n" -v kind="$1" 'BEGIN {
        for (i = 1; i <= n; i++) {
            k = kind == "mix" ? (i % 3 == 1 ? "ping" : i % 3 == 2 ? "get" : "set") : kind
            p = sprintf("/g%d/e%d", (i * 7) % 100, (i * 13) % 999)
            if (k == "ping")
                printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"ping\"}\n", i
            else if (k == "get")
                printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"get_element\",\"arguments\":{\"path\":\"%s\"}}}\n", i, p
            else
                printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"set_property\",\"arguments\":{\"path\":\"%s\",\"name\":\"x\",\"value\":%d,\"dtype\":\"float32\"}}}\n", i, p, i
        }
    }'
}

now() { date +%s%N; }

# run KIND: starts the server on the document, waits for the reply to a first
# ping (so that loading is not counted), then times N requests from the first
# byte written to the last reply read.
run() {
    local kind=$1 pid writer t0 t1
    requests "$kind" >"$work/requests"
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in" "$work/out"
    "$server" "$work/doc.quelma" <"$work/in" >"$work/out" 2>/dev/null &
    pid=$!
    exec 3>"$work/in" 4<"$work/out"
    echo '{"jsonrpc":"2.0","id":0,"method":"ping"}' >&3
    head -n 1 <&4 >/dev/null
    t0=$(now)
    cat "$work/requests" >&3 &
    writer=$!
    head -n "$n" <&4 >"$work/replies"
    t1=$(now)
    wait "$writer"
    exec 3>&- 4<&-
    wait "$pid"

    local replies errors elapsed=$((t1 - t0))
    replies=$(wc -l <"$work/replies")
    errors=$(grep -c '"isError":true' "$work/replies" || true)
    if ((replies != n || errors != 0)); then
        echo "$kind: $replies replies for $n requests, $errors errors" >&2
        exit 1
    fi
    printf '%-4s %8d requests  %7.3f s  %9.0f requests/s\n' "$kind" "$n" \
        "$(echo "$elapsed / 1000000000" | bc -l)" "$(echo "$n * 1000000000 / $elapsed" | bc -l)"
}

t0=$(now)
"$server" "$work/doc.quelma" </dev/null 2>/dev/null
printf 'document: 100000 elements, %d bytes, loaded in %.3f s\n' \
    "$(wc -c <"$work/doc.quelma")" "$(echo "($(now) - $t0) / 1000000000" | bc -l)"
for kind in mix ping get set; do run "$kind"; done
