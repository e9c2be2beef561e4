# run_style.sh RPCINFO PROG SERVER CLIENT SAMPLE_SERVER: the generated
# server of one rpcgen style registers with the host's rpcbind; rpcinfo
# lists and reaches it; the generated checking client checks every value
# over TCP and UDP. Then the -a sample server registers and answers too.
RPCINFO=$1
PROG=$(printf "%d" "$2")
. "$(dirname "$0")/compat_lib.sh"
CLEAN_PROGS=$PROG

start_server server "$3"
wait_registered "$PROG" 1
wait_registered "$PROG" 2
expect_listed "$PROG" 1 2
for tp in tcp udp; do
    run_traced client "$4" 127.0.0.1 $tp "$PROG" || fail "client over $tp"
done
check_bindings server "$3"
check_bindings client "$4"
stop_server

start_server sample "$5"
wait_registered "$PROG" 1
wait_registered "$PROG" 2
expect_listed "$PROG" 1 2
check_bindings sample "$5"
stop_server
echo "rpcgen style checked: program $PROG"
