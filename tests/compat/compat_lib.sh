# Shared steps of the classic-program tests (sourced). RPCINFO is the
# rpcinfo program; WORK a scratch directory removed at exit.
WORK=$(mktemp -d)
PIDS=""
CLEAN_PROGS=""

cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null; done
    for pid in $PIDS; do wait "$pid" 2>/dev/null; done
    for prog in $CLEAN_PROGS; do
        for vers in 1 2 3 4 5; do "$RPCINFO" -d "$prog" "$vers" 2>/dev/null; done
    done
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run_traced NAME PROGRAM ARGS...: runs it with every symbol bound at
# start and the dynamic linker's bindings logged to $WORK/NAME.PID.
run_traced() {
    name=$1
    shift
    LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT="$WORK/$name" "$@"
}

# start_server NAME PROGRAM ARGS...: in the background, traced.
start_server() {
    run_traced "$@" >"$WORK/$1.out" 2>&1 &
    PIDS="$PIDS $!"
    SERVER_PID=$!
}

# stop_server: ends the last server and takes its registrations out.
stop_server() {
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    PIDS=$(echo "$PIDS" | sed "s/ $SERVER_PID\$//; s/ $SERVER_PID / /")
    for prog in $CLEAN_PROGS; do
        for vers in 1 2 3 4 5; do "$RPCINFO" -d "$prog" "$vers" 2>/dev/null; done
    done
}

# wait_registered PROG VERS [udp]: until the server answers procedure 0
# over UDP and TCP (only UDP with "udp").
wait_registered() {
    i=0
    while ! "$RPCINFO" -u 127.0.0.1 "$1" "$2" >/dev/null 2>&1 ||
        { [ "$3" != udp ] && ! "$RPCINFO" -t 127.0.0.1 "$1" "$2" >/dev/null 2>&1; }; do
        i=$((i + 1))
        [ $i -lt 100 ] || fail "program $1 version $2 never answered"
        sleep 0.1
    done
}

# expect_listed PROG VERS...: rpcinfo -p lists each version over tcp and udp,
# and rpcinfo -t and -u reach each.
expect_listed() {
    prog=$1
    shift
    "$RPCINFO" -p 127.0.0.1 >"$WORK/listing" || fail "rpcinfo -p"
    for vers in "$@"; do
        for proto in tcp udp; do
            awk -v p="$prog" -v v="$vers" -v t="$proto" \
                '$1 == p && $2 == v && $3 == t { found = 1 } END { exit !found }' "$WORK/listing" ||
                fail "rpcinfo -p does not list $prog $vers $proto"
        done
        "$RPCINFO" -t 127.0.0.1 "$prog" "$vers" || fail "rpcinfo -t $prog $vers"
        "$RPCINFO" -u 127.0.0.1 "$prog" "$vers" || fail "rpcinfo -u $prog $vers"
    done
}

# check_bindings NAME PROGRAM: every RPC name the program binds comes from
# qxsupport (or a sanitizer's forwarding interceptor), and no other RPC
# library was loaded.
check_bindings() {
    logs=$(ls "$WORK/$1".* 2>/dev/null) || fail "no binding log of $1"
    cat $logs >"$WORK/$1.all"
    if grep -Eq 'libtirpc|libnsl|librpcsvc' "$WORK/$1.all"; then fail "$1 loaded another RPC library"; fi
    base=$(basename "$2")
    awk -v prog="$base" '
        $2 == "binding" && $3 == "file" {
            from = $4; n = split(from, p, "/"); if (p[n] != prog) next
            to = $7; sym = ""
            for (i = 8; i < NF; i++) if ($i == "symbol") sym = $(i + 1)
            gsub(/[`'"'"']/, "", sym)
            if (sym !~ /^(qx_|sl|xdr|clnt|svc|pmap|rpcb|auth|callrpc|registerrpc|rpc_|_rpc|__rpc|_null_auth|xprt|get_myaddress|bindresvport|netdir|getnetconfig|setnetconfig|endnetconfig|freenetconfigent|getnetpath|setnetpath|endnetpath|QXRPC|GetRPC|SetRPC|InitializeRpc|my_alloc|my_free)/) next
            rpc++
            if (to !~ /libqxsupport\.so/ && to !~ /lib(asan|ubsan)\.so/) { print sym " from " to; bad++ }
            if (to ~ /libqxsupport\.so/) ours++
        }
        END { if (bad || !ours) { print prog ": " rpc " RPC bindings, " ours " to qxsupport"; exit 1 } }
    ' "$WORK/$1.all" || fail "$1 binds RPC names outside qxsupport"
}
