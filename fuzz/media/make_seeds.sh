#!/bin/sh
# Writes the seed recordings of fuzz_media_reader into the folder given:
# a fraction of a second each, one per kind of file the readers meet (WAV of
# 16-bit, float and two channels, FLAC, MP3, Opus, AAC in MP4, Vorbis in MKV,
# a camera's MP4 with sound, a video without sound). Made with ffmpeg so
# that no media sits in the sources.
#   fuzz/media/make_seeds.sh FOLDER
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
# Written beside the folder first, so that a failed run leaves no half set.
out=$1.part
rm -rf "$out"
mkdir -p "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
tone() { echo "sine=f=220:d=$1:r=$2"; }
ff -f lavfi -i "$(tone 0.15 16000)" -c:a pcm_s16le "$out/tone.wav"
ff -f lavfi -i "$(tone 0.1 8000)" -f lavfi -i "sine=f=330:d=0.1:r=8000" \
  -filter_complex amerge=inputs=2 -c:a pcm_s16le "$out/stereo.wav"
ff -f lavfi -i "$(tone 0.1 8000)" -c:a pcm_f32le "$out/float.wav"
ff -f lavfi -i "$(tone 0.2 22050)" -c:a flac "$out/tone.flac"
ff -f lavfi -i "$(tone 0.2 22050)" -c:a libmp3lame -b:a 32k "$out/tone.mp3"
ff -f lavfi -i "$(tone 0.2 48000)" -c:a libopus -b:a 16k "$out/tone.opus"
ff -f lavfi -i "$(tone 0.2 44100)" -c:a aac -b:a 24k "$out/tone.m4a"
ff -f lavfi -i "$(tone 0.2 44100)" -c:a libvorbis "$out/tone.mka"
ff -f lavfi -i "color=c=blue:s=32x24:r=30000/1001:d=0.2" -f lavfi -i "$(tone 0.2 16000)" \
  -c:v libx264 -preset ultrafast -c:a aac -b:a 16k -shortest "$out/camera.mp4"
ff -f lavfi -i "color=c=red:s=16x16:r=25:d=0.2" -c:v mpeg4 "$out/silent.mkv"
rm -rf "$1"
mv "$out" "$1"
