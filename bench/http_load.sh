#!/usr/bin/env bash
# Load on skelvane-server's HTTP mode, all on 127.0.0.1:
#  1. wrk with 32 connections for 10 seconds, each request a JSON-RPC ping
#     (one POST per connection, as the endpoint serves them); prints
#     requests per second and the failed requests (socket errors and
#     responses other than 200).
#  2. 64 slow clients that open a request and never finish it hold every
#     connection slot; a request then gets 503, and the script measures how
#     long after the first slow client came the server answers 200 again
#     (the request deadline is 10 s).
# Uses the optimised server (build/server, or the binary named by
# SKELVANE_SERVER). Exits non-zero when a request failed, the rate is below
# 10,000 per second, or the server does not recover within 15 seconds.
# Usage: bench/http_load.sh [seconds]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
server=${SKELVANE_SERVER:-build/server/skelvane-server}
if [[ -z ${SKELVANE_SERVER:-} ]]; then
    scripts/deps server
    [[ -f build/server/build.ninja ]] || cmake --preset server >/dev/null
    cmake --build --preset server
fi >&2
command -v wrk >/dev/null 2>&1 || scripts/deps bench >&2

work="$(mktemp -d)"
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/token"
cp examples/scene.quelma "$work/"
"$server" --root "$work" --http 0 --token-file "$work/token" "$work/scene.quelma" 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/.*MCP over HTTP on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/server.log")"
    [[ -n $port ]] && break
    sleep 0.1
done
[[ -n $port ]] || { echo "server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
token="$(cat "$work/token")"

# --- 1. throughput ------------------------------------------------------------
cat >"$work/ping.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"ping"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
LUA
wrk -t 4 -c 32 -d "${seconds}s" -s "$work/ping.lua" "http://127.0.0.1:$port/mcp" >"$work/wrk.out"
cat "$work/wrk.out"
rate="$(awk '/^Requests\/sec:/ {print int($2)}' "$work/wrk.out")"
socket_errors="$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$work/wrk.out")"
non2xx="$(awk '/Non-2xx or 3xx responses:/ {print $5}' "$work/wrk.out")"
failed=$(( ${socket_errors:-0} + ${non2xx:-0} ))
echo "http load: ${rate} requests/s, ${failed} failed"

# --- 2. slow clients ------------------------------------------------------------
# One request; prints the status code of the response ("none" when there is
# no response).
probe() {
    local fd status
    exec {fd}<>"/dev/tcp/127.0.0.1/$port"
    printf 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\nContent-Length: %d\r\n\r\n%s' \
        "$token" 40 '{"jsonrpc":"2.0","id":1,"method":"ping"}' >&"$fd"
    status="none"
    read -r -t 12 _ status _ <&"$fd" || true
    exec {fd}>&-
    echo "$status"
}
# Connections wrk left behind end first, so that the slow clients below hold
# every slot themselves.
for _ in $(seq 40); do
    [[ "$(probe)" == "200" ]] && break
    sleep 0.25
done
holders=()
start=$(date +%s%N)
for _ in $(seq 64); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port"
    printf 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n' >&"$fd"
    holders+=("$fd")
done

busy="$(probe)"
recovered=""
while (( ($(date +%s%N) - start) / 1000000 < 15000 )); do
    if [[ "$(probe)" == "200" ]]; then
        recovered=$(( ($(date +%s%N) - start) / 1000000 ))
        break
    fi
    sleep 0.25
done
for fd in "${holders[@]}"; do exec {fd}>&-; done
echo "slow clients: 64 held; a request got ${busy}; answered again ${recovered:-never} ms after the first slow client came"

status=0
((failed == 0)) || { echo "FAIL: ${failed} failed requests" >&2; status=1; }
((rate >= 10000)) || { echo "FAIL: below 10,000 requests/s" >&2; status=1; }
[[ $busy == 503 ]] || { echo "FAIL: a request past 64 held slots got ${busy}, not 503" >&2; status=1; }
[[ -n $recovered ]] || { echo "FAIL: no recovery within 15 s" >&2; status=1; }
kill -0 "$server_pid" 2>/dev/null || { echo "FAIL: the server is gone" >&2; status=1; }
exit "$status"
