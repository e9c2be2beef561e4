#!/bin/sh
# Fails when clang-format 14 would change any C or C++ file of the tree.
# Generated tables (*.inc) are left as their generator writes them.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.cc' '*.h')
# shellcheck disable=SC2086
clang-format-14 --dry-run --Werror $files
echo "format: clean"
