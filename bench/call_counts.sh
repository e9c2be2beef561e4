#!/bin/sh
# Prints the user-space instructions of one null call on each side (client,
# server) over TCP and UDP, counted exactly by callgrind. Each side runs
# under callgrind against the other at full speed, once with N calls and
# once with 2N; the difference of the two totals over N is the cost of a
# call with set-up and ending left out.
#
#   sh bench/call_counts.sh [BUILD_DIR] [N]
#
# BUILD_DIR (default build/release) must be configured with
# -DQX_BUILD_BENCH=ON; its call_count programs are built if needed:
# call_count uses the shared library, as programs do, and
# call_count_objects the library's objects linked in.
set -eu
build=${1:-build/release}
n=${2:-1000}
cmake --build "$build" --target call_count call_count_objects >/dev/null
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The instructions of a callgrind run, from its output file.
total() { sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$1"; }

# Starts "$@ serve TRANSPORT" in the background; sets server_pid and port.
start_server() { # transport, command...
  transport=$1; shift
  rm -f "$work/port"
  "$@" serve "$transport" >"$work/port" &
  server_pid=$!
  i=0
  until [ -s "$work/port" ]; do
    i=$((i + 1))
    [ $i -lt 600 ] || { echo "server did not start" >&2; exit 1; }
    sleep 0.1
  done
  port=$(cat "$work/port")
}

callgrind() { # output file, command...
  out=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$out" --log-file="$out.log" "$@"
}

# Instructions of count calls on side over transport with program prog.
count() { # program, side, transport, count
  prog=$1; side=$2; transport=$3; calls=$4
  out="$work/$side-$transport-$calls.out"
  if [ "$side" = client ]; then
    start_server "$transport" "$prog"
    callgrind "$out" "$prog" call "$transport" "$port" "$calls"
  else
    start_server "$transport" callgrind "$out" "$prog"
    "$prog" call "$transport" "$port" "$calls"
  fi
  wait "$server_pid"
  server_pid=""
  total "$out"
}

for variant in call_count call_count_objects; do
  prog="$build/bench/$variant"
  printf '%-20s %8s %8s\n' "$variant" TCP UDP
  for side in client server; do
    line=$(printf '%-20s' "$side")
    for transport in tcp udp; do
      one=$(count "$prog" "$side" "$transport" "$n")
      two=$(count "$prog" "$side" "$transport" $((2 * n)))
      line="$line $(printf '%8d' $(((two - one) / n)))"
    done
    echo "$line"
  done
done
