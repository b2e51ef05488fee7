#!/usr/bin/env bash
# Serves a live test pattern on loopback: 1280x720 at 30 frames a second, H.264 with a 440 Hz AAC tone, as FLV
# over HTTP, in real time, to the first player that connects.
#
#     read -r url pid < <(serve_test_pattern.sh [ffmpeg])
#     ...; kill "$pid"
#
# Prints the stream's URL and the server's process id on one line once it listens. The server ends by itself
# when its player disconnects; the caller ends it otherwise.
set -euo pipefail

ffmpeg=${1:-ffmpeg}

# A port that nothing listens on; another program may take it first, so a server that can't bind tries another.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  hex=$(printf '%04X' "$port")
  grep -q ":$hex 00000000:0000 0A" /proc/net/tcp 2>/dev/null && continue
  url="http://127.0.0.1:$port/live/test-pattern.flv"

  "$ffmpeg" -hide_banner -loglevel error -nostdin -re \
    -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -c:v libx264 -preset veryfast -tune zerolatency -profile:v high -pix_fmt yuv420p -g 30 -b:v 2M \
    -c:a aac -b:a 96k -ac 2 \
    -f flv -listen 1 "$url" </dev/null >/dev/null 2>&1 &
  pid=$!

  # Wait until it listens, without connecting: the server takes only one client.
  for _ in $(seq 100); do
    if grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp 2>/dev/null; then
      echo "$url $pid"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
echo "the test pattern server did not start" >&2
exit 1
