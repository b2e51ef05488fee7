#!/usr/bin/env bash
# Checks that the library's two crash-attribution markers bracket all of its code: a crash reporter takes any
# address between them for ours. Only the C runtime's own start-up, tear-down and exit-handler stubs may lie
# outside.
#
# usage: check_code_range.sh libbrioplayer.so
set -euo pipefail

outside=$(nm -n --defined-only "$1" | awk '
  $2 ~ /^[tTwW]$/ {
    if ($3 == "BrioPlayerBeginSymbol") { inside = 1; next }
    if ($3 == "BrioPlayerEndSymbol") { inside = 0; ended = 1; next }
    if (!inside) print $3
  }
  END { if (!ended) print "(no end marker)" }' |
  grep -Ev '^(_init|_fini|deregister_tm_clones|register_tm_clones|__do_global_dtors_aux|frame_dummy|atexit|at_quick_exit)$' || true)

if [[ -n $outside ]]; then
  echo "Functions outside the markers:" >&2
  echo "$outside" | head -20 >&2
  exit 1
fi
