#!/bin/sh
# Runs the echo example once: starts the server in the background, waits
# until it listens, runs the client, then stops the server.
# Usage: run_echo.sh SERVER CLIENT [TEXT]
set -eu
server=$1
client=$2
shift 2
log=$(mktemp)
"$server" >"$log" &
pid=$!
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
# It serves once its TCP endpoint listens, which it does from the creation of
# its transport on.
i=0
until ss -Hltnp 2>/dev/null | grep -q "pid=$pid,"; do
  if ! kill -0 "$pid" 2>/dev/null || [ $i -ge 100 ]; then
    cat "$log"
    echo "run_echo: the server did not start" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
cat "$log"
status=0
"$client" "$@" || status=$?
kill "$pid"
wait "$pid" || status=$?
pid=""
sed 1d "$log"
exit $status
