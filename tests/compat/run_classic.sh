# run_classic.sh RPCINFO PROG SERVER CLIENT: the classic hand-written
# server registers through the portmapper calls; the classic client checks
# it and finally stops it, after which the server ends cleanly.
RPCINFO=$1
PROG=$(printf "%d" "$2")
. "$(dirname "$0")/compat_lib.sh"
CLEAN_PROGS="$PROG $((PROG + 2))"

start_server server "$3" "$PROG"
wait_registered "$PROG" 1
wait_registered "$PROG" 2 udp
wait_registered "$PROG" 5 udp
expect_listed "$PROG" 1 3
"$RPCINFO" -u 127.0.0.1 "$PROG" 2 || fail "rpcinfo -u $PROG 2"
run_traced client "$4" 127.0.0.1 "$PROG" || fail "classic client"
wait "$SERVER_PID" || { cat "$WORK/server.out" >&2; fail "classic server did not end cleanly"; }
PIDS=""
grep -q 'classic server: stopped' "$WORK/server.out" || fail "classic server output"
check_bindings server "$3"
check_bindings client "$4"
echo "classic programs checked"
