#!/bin/sh
# edit_list_decode.sh IN OUT: ffmpeg's decode of an MP4 file's audio as raw 16-bit samples (OUT "-" for
# standard output), ending where the track's edit list ends it. ffmpeg starts the decode where the edit
# list starts it but keeps the padding of the last frame behind its length; the length is ffprobe's
# duration_ts. A file ffprobe gives no length for is decoded whole.
in=$1
out=$2
length=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 "$in" 2>/dev/null)
case $length in
  ''|*[!0-9]*) exec ffmpeg -v quiet -y -i "$in" -f s16le -c:a pcm_s16le "$out" ;;
esac
exec ffmpeg -v quiet -y -i "$in" -af "atrim=end_sample=$length" -f s16le -c:a pcm_s16le "$out"
