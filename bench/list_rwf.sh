#!/usr/bin/env bash
# bench/list_rwf.sh [BUILD_DIR] [FILES]
# Times TRELLAN -r over FILES (default 2000) generated report format files
# of about 10 KB each against cp of the same files into another directory,
# in the same run, and prints the ratio (target: at most 2).  Also prints
# the peak memory of a run over 100 and over 10,000 files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
files=${2:-2000}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/rwf" "$work/copy"
"$bin/mksamples" --bulk "$files" "$work/rwf"
size=$(stat -c %s "$work/rwf/B0000001.RWF")

now() { date +%s.%N; }
# Warm the page cache once, then time each side seven times, in turn; keep
# the best of each (the run least disturbed by other work on the machine).
cat "$work/rwf"/*.RWF >/dev/null
best_cp=999999 best_rw=999999
for i in 1 2 3 4 5 6 7; do
  rm -f "$work/copy"/*
  t0=$(now); cp "$work/rwf"/*.RWF "$work/copy/"; t1=$(now)
  rm -f "$work/rwf"/*.RWR
  t2=$(now); (cd "$work/rwf" && "$bin/TRELLAN" -r '*.RWF' >/dev/null); t3=$(now)
  best_cp=$(awk -v a="$t0" -v z="$t1" -v b="$best_cp" 'BEGIN { d = z - a; print (d < b) ? d : b }')
  best_rw=$(awk -v a="$t2" -v z="$t3" -v b="$best_rw" 'BEGIN { d = z - a; print (d < b) ? d : b }')
done
listed=$(ls "$work/rwf"/*.RWR | wc -l)
printf 'files: %d of %d bytes, listed: %d\n' "$files" "$size" "$listed"
printf 'cp:          %.3f s\n' "$best_cp"
printf 'TRELLAN -r:  %.3f s\n' "$best_rw"
printf 'ratio:       %.2f\n' "$(awk -v r="$best_rw" -v c="$best_cp" 'BEGIN { print r / c }')"

# Peak memory (KB) does not grow with the number of files listed.
peak() {
  local n=$1 dir=$work/peak$1
  mkdir "$dir"
  for ((k = 1; k <= n; k++)); do printf -v f '%s/P%07d.RWF' "$dir" "$k"; cp "$work/rwf/B0000001.RWF" "$f"; done
  (cd "$dir" && /usr/bin/time -f %M "$bin/TRELLAN" -r '*.RWF' 2>&1 >/dev/null | tail -n 1)
}
if [ -x /usr/bin/time ] && [ "${RW_BENCH_PEAK:-1}" = 1 ]; then
  printf 'peak memory over 100 files:    %s KB\n' "$(peak 100)"
  printf 'peak memory over 10000 files:  %s KB\n' "$(peak 10000)"
fi
