#!/bin/sh
# Writes the config snippets of a Markdown file that a peer reads into a folder,
# one file each, and prints their paths. A snippet is a fenced block whose info
# string names the peer after the language: ```ini check=systemd
#   snippets.sh DOC PEER DIR
set -eu
doc=$1 peer=$2 dir=$3
mkdir -p "$dir"
awk -v peer="$peer" -v dir="$dir" '
    /^[ \t]*```/ {
        if (out != "") { close(out); out = ""; next }
        if ($0 ~ ("check=" peer "([ \t]|$)")) {
            count++
            out = dir "/" peer "-" count ".conf"
            printf "" > out
            print out
            next
        }
    }
    out != "" { sub(/^  /, ""); print > out }
' "$doc"
