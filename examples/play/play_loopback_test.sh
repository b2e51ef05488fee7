#!/usr/bin/env bash
# Plays the loopback test pattern headless for three seconds and checks that brio-play saw it play, reported its
# records from "start_play" to "play_stop", and wrote a snapshot.
#
#     play_loopback_test.sh BRIO_PLAY FFMPEG
set -euo pipefail

brio_play=$1
ffmpeg=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

read -r url server < <("$here/serve_test_pattern.sh" "$ffmpeg")

status=0
"$brio_play" --headless --json --seconds 3 --snapshot "$work/snapshot.bmp" "$url" >"$work/events.jsonl" || status=$?
if ((status != 0)); then
  echo "brio-play exited with $status; its events:" >&2
  cat "$work/events.jsonl" >&2
  exit 1
fi

expect() {
  grep -q "$1" "$work/events.jsonl" || { echo "no $2 among the events:" >&2; cat "$work/events.jsonl" >&2; exit 1; }
}
expect '"event":"onFirstVideoFrameRender"' "first video frame"
expect '"event_key":"start_play"' '"start_play" record'
expect '"event_key":"play_stop"' '"play_stop" record'
[[ $(head -c 2 "$work/snapshot.bmp" 2>/dev/null) == BM ]] || { echo "no BMP snapshot written" >&2; exit 1; }
