# run_cross.sh RPCINFO NATIVE_PROG NATIVE_SERVER GEN_CLIENT GEN_PROG GEN_SERVER
# NATIVE_CLIENT: a generated client calls a server on the library's own
# names, and a client on the library's names calls a generated server,
# over TCP and UDP.
RPCINFO=$1
. "$(dirname "$0")/compat_lib.sh"
NATIVE=$(printf "%d" "$2")
GEN=$(printf "%d" "$5")
CLEAN_PROGS="$NATIVE $GEN"

start_server native "$3" "$NATIVE"
wait_registered "$NATIVE" 1
expect_listed "$NATIVE" 1
for tp in tcp udp; do
    "$4" 127.0.0.1 $tp "$NATIVE" basic || fail "generated client to native server over $tp"
done
stop_server

start_server generated "$6"
wait_registered "$GEN" 1
for tp in tcp udp; do
    "$7" 127.0.0.1 $tp "$GEN" || fail "native client to generated server over $tp"
done
stop_server
echo "cross calls checked"
