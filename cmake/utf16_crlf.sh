#!/bin/sh
# utf16_crlf.sh <in> <out>: <in> (UTF-8) as UTF-16LE with a byte-order mark and CRLF
# lines, the form of a Windows task definition that the Task Scheduler tool reads.
set -eu
printf '\377\376' >"$2.tmp"
sed 's/$/\r/' "$1" | iconv -f UTF-8 -t UTF-16LE >>"$2.tmp"
mv "$2.tmp" "$2"
