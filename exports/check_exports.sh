#!/bin/sh
# Compares the shared library's exported names with the allow-lists (one a
# subsystem, *.txt in the given directory): every exported name must be
# listed and every listed name exported, each under the version node
# QXSUPPORT_1.
set -eu
lib=$1
dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat "$dir"/*.txt | grep -E '^[A-Za-z_]' | sort -u >"$tmp/allowed"
# Defined dynamic symbols; the version node itself is an absolute symbol.
readelf --dyn-syms -W "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $7 != "ABS" && $5 != "LOCAL" && $8 != "" { print $8 }' >"$tmp/raw"
if grep -v '@@QXSUPPORT_1$' "$tmp/raw" >"$tmp/unversioned"; then
  echo "exported outside QXSUPPORT_1:"; cat "$tmp/unversioned"; exit 1
fi
sed 's/@@QXSUPPORT_1$//' "$tmp/raw" | sort -u >"$tmp/exported"
status=0
if comm -23 "$tmp/exported" "$tmp/allowed" | grep .; then
  echo "^ exported but not in the allow-list"; status=1
fi
if comm -13 "$tmp/exported" "$tmp/allowed" | grep .; then
  echo "^ in the allow-list but not exported"; status=1
fi
exit $status
