# check_headers.sh COMPAT_DIR CC FLAGS... -- [-IDIR] FILE...: every file,
# preprocessed with the flags (and the last -IDIR before it), reads its
# RPC headers from COMPAT_DIR only: no rpc/ or tirpc/ header of the system.
compat=$1
cc=$2
shift 2
flags=""
while [ "$1" != "--" ]; do flags="$flags $1"; shift; done
shift
extra=""
checked=0
for f in "$@"; do
    case $f in
    -I*) extra=$f; continue ;;
    esac
    deps=$($cc $flags $extra -M "$f") || { echo "FAIL: cannot preprocess $f" >&2; exit 1; }
    bad=$(echo "$deps" | tr ' \\' '\n\n' | grep -E '/(rpc|tirpc|rpcsvc)/[^/]+\.h$|tirpc' | grep -v "^$compat/")
    if [ -n "$bad" ]; then
        echo "FAIL: $f reads $bad" >&2
        exit 1
    fi
    echo "$deps" | tr ' ' '\n' | grep -q "^$compat/rpc/rpc.h" || { echo "FAIL: $f: no compat rpc.h" >&2; exit 1; }
    checked=$((checked + 1))
done
echo "$checked files read only the compatibility headers"
