#!/usr/bin/env bash
# Records through the Windows build's exported interface under the emulator,
# then has the host's ffprobe and ffmpeg read the file back: every frame the
# recorder counted must be there and decode.
#   recording_decodes_on_host.sh EMULATOR RECORD_DEMO FOLDER
# Exits 77 (skipped) when the host has no ffprobe or ffmpeg.
set -euo pipefail
emulator=$1 demo=$2 folder=$3
if ! command -v ffprobe >/dev/null 2>&1 || ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffprobe or ffmpeg not installed: the Windows recording is not checked" >&2
  exit 77
fi
rm -rf "$folder"
mkdir -p "$folder"
file=$folder/recording.avi
report=$("$emulator" "$demo" --fast "$file" </dev/null)
echo "$report"
counted() { sed -n "s/^$1: *\([0-9]*\).*/\1/p" <<<"$report" | tr -d '\r'; }
compressed=$(counted "compressed frames")
lost=$(counted "lost frames")
# With --fast each frame waits until the previous one was taken: 4 s at 25 per second.
[ "$compressed" = 100 ] || { echo "compressed $compressed frames, not 100" >&2; exit 1; }
[ "$lost" = 0 ] || { echo "lost $lost frames" >&2; exit 1; }

expected="codec_name=mjpeg
width=640
height=480
r_frame_rate=25/1
nb_frames=$compressed
nb_read_frames=$compressed"
probed=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames \
  -of default=noprint_wrappers=1 "$file")
if [ "$probed" != "$expected" ]; then
  printf 'ffprobe read:\n%s\nexpected:\n%s\n' "$probed" "$expected" >&2
  exit 1
fi
errors=$(ffmpeg -v error -i "$file" -f null - 2>&1)
[ -z "$errors" ] || { printf 'ffmpeg found errors:\n%s\n' "$errors" >&2; exit 1; }
echo "ffprobe read all $compressed frames of the Windows recording"
