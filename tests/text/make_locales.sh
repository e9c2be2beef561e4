#!/bin/sh
# Generates the locales the text tests run under into directory $1 (used
# with LOCPATH), so that no test depends on the locales a host happens to
# have. A locale already present is kept.
set -u
dir=$1
mkdir -p "$dir" || exit 1
status=0
make() { # name input charmap [localedef options]
    name=$1 input=$2 charmap=$3
    shift 3
    [ -f "$dir/$name/LC_CTYPE" ] && return 0
    rm -rf "$dir/$name.new"
    # Shift_JIS is not ASCII compatible: localedef writes the locale with -c
    # but still exits 1 for the warning, so success is judged by the files.
    localedef "$@" -i "$input" -f "$charmap" "$dir/$name.new" >"$dir/$name.log" 2>&1
    if [ -f "$dir/$name.new/LC_CTYPE" ]; then
        rm -rf "$dir/$name" && mv "$dir/$name.new" "$dir/$name" && rm -f "$dir/$name.log"
    else
        echo "make_locales: $name failed:" >&2
        cat "$dir/$name.log" >&2
        status=1
    fi
}
make ja_JP.eucJP ja_JP EUC-JP
make ja_JP.SJIS ja_JP SHIFT_JIS -c
make zh_TW.Big5 zh_TW BIG5
make zh_CN.GB2312 zh_CN GB2312
make ru_RU.ISO-8859-5 ru_RU ISO-8859-5
make ru_RU.CP1251 ru_RU CP1251
make cs_CZ.ISO-8859-2 cs_CZ ISO-8859-2
make cs_CZ.CP1250 cs_CZ CP1250
make de_DE.ISO-8859-1 de_DE ISO-8859-1
make en_US.UTF-8 en_US UTF-8
exit $status
