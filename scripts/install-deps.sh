#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Sorvin needs.
# Run as root on Debian 12. Safe to run again: apt-get skips what is installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git mold
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # the data files: the quick-start guide (gropdf) and the icon's PNG sizes
  groff librsvg2-bin
  # window
  qt6-base-dev libgl-dev libfontconfig-dev xvfb xauth
  # sound, MIDI, CD
  libasound2-dev libfluidsynth-dev timgm6mb-soundfont
  libcdio-dev libcdio-paranoia-dev libiso9660-dev
  # codec libraries
  libmpg123-dev libflac-dev libogg-dev libvorbis-dev libwavpack-dev libfaad-dev libmpcdec-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  musepack-tools
  # reference tools the tests check our output with
  sox libsox-fmt-all ffmpeg flac vorbis-tools wavpack mpg123 lame time
  python3 python3-mutagen python3-pycdlib
  xorriso genisoimage p7zip-full libcdio-utils udftools
  python3-numpy python3-scipy python3-mido
  # the validators of the installed desktop files
  desktop-file-utils appstream shared-mime-info
  # a private sound server for the tests that play and record, and the window driven from outside
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  xdotool at-spi2-core python3-pyatspi dbus-x11
)

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps.sh must run as root (apt-get)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
