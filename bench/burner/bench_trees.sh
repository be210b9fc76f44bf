# The source trees of the burner benches (source this file; needs python3).
#   make_burn_tree DIR        200 files of 5 MB (big/) and 2,000 files of 16 KB in 20 folders (small/d00..d19)
#   make_flat_tree DIR COUNT SIZE [PER_FOLDER]
#                             COUNT files of SIZE bytes named "file NNNNNN.bin", PER_FOLDER (default 1000)
#                             to a folder dNNN; 0 puts them all in DIR itself
#   iso_bench_setup TARGET WORK_DIR NAME
#                             $iso: sorvin-iso of the build folder TARGET (or TARGET itself; else the script
#                             ends, status 2); $work: WORK_DIR, or a new folder NAME-XXXXXX below /var/tmp (on
#                             disk), removed when the script ends; $sync_option: --sync for pairs.py when SYNC=1
#   read_once DIR             reads every file below DIR, so that the timed runs find them in the page cache

make_burn_tree() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
big = os.urandom(5 << 20)
small = os.urandom(16 << 10)
os.makedirs(os.path.join(root, "big"), exist_ok=True)
for i in range(200):
    with open(os.path.join(root, "big", "f%03d.bin" % i), "wb") as f:
        f.write(big[i:] + big[:i])
for i in range(2000):
    d = os.path.join(root, "small", "d%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "s%04d.bin" % i), "wb") as f:
        f.write(small[i:] + small[:i])
PY
}

make_flat_tree() {
  python3 - "$1" "$2" "$3" "${4:-1000}" <<'PY'
import os, sys
root, count, size, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
block = os.urandom(size)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // per_folder)) if per_folder else root
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file %06d.bin" % i), "wb") as f:
        f.write(block[i % max(size, 1):] + block[:i % max(size, 1)])
PY
}

iso_bench_setup() {
  iso=$1
  [ -d "$1" ] && iso=$1/tools/sorvin-iso/sorvin-iso
  [ -x "$iso" ] || { echo "no sorvin-iso at $iso (build the target first)" >&2; exit 2; }
  work=${2:-$(mktemp -d "/var/tmp/$3-XXXXXX")}
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  sync_option=()
  if [ "${SYNC:-0}" = 1 ]; then sync_option=(--sync); fi
}

read_once() {
  find "$1" -type f -exec cat {} + > /dev/null
}
