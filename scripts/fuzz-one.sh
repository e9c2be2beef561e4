#!/bin/sh
# Runs one fuzz target for 30 seconds from its seeds in fuzz/corpus/NAME;
# new inputs go to build/fuzz/corpus/NAME. Exits non-zero on a finding.
set -u
target=$1
name=$(basename "$target" _fuzz)
work="build/fuzz/corpus/$name"
log="build/fuzz/$name.log"
mkdir -p "$work"
if "$target" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="build/fuzz/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
  echo "--- $name: $(grep -o 'Done [0-9]* runs' "$log" | tail -1), no finding"
else
  echo "--- $name: finding"
  tail -60 "$log"
  exit 1
fi
