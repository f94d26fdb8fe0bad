#!/usr/bin/env bash
# bench/list_rwf.sh [BUILD_DIR] [COUNT...]
# The per-file loop of TRELLAN over COUNT files (default: 2000 and 8000), in
# one directory, against plain tools on the same files in the same run.
# For each count it times, best of RW_BENCH_RUNS (default 9) runs in turn:
#   cp            cp of the files into another directory (the baseline)
#   -r quoted     TRELLAN -r '*.RWF'  (TRELLAN searches the directory)
#   -r expanded   TRELLAN -r *.RWF    (the shell passes one name per file)
#   -c quoted     TRELLAN -c ... '*.RWF', converting old-release formats
#   -c expanded   TRELLAN -c ... *.RWF
#   -a expanded   TRELLAN -a *.RWF into a database, against sqlite3 reading
#                 the same files into as many rows in one transaction (when
#                 the sqlite3 program is installed) and against the plain
#                 read + insert of bench_import_export --read-insert (each
#                 file read and inserted as one row through the SQLite
#                 library, one transaction; when the benchmarks are built)
# and prints each ratio with its target: -r within 1.2 times cp, -c within
# 1.2 times cp, -a (less the cost of opening the database, which checks the
# password with a deliberately slow hash, printed apart) within 1.2 times
# the read + insert.  The ratios must not grow with the count.  Beside the
# ratio of the best times it prints the median (and the lowest and highest)
# of the ratios within each run, against the cp of the same run: on a
# shared machine whose speed drifts between runs, that pairing is the
# steadier figure.  Also prints the peak memory of a listing run over 100
# and over 10,000 files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(2000 8000)
runs=${RW_BENCH_RUNS:-9}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RW_DB_USER=user RW_DB_PASSWORD=benchpw RW_DB_CONFIG=/nonexistent

now() { date +%s.%N; }
# best NAME START END: keeps the smallest duration seen under NAME.
declare -A best last rounds
keep() {
  local d
  d=$(awk -v a="$2" -v z="$3" 'BEGIN { printf "%.6f", z - a }')
  last[$1]=$d
  if [ -z "${best[$1]:-}" ] || awk -v d="$d" -v b="${best[$1]}" 'BEGIN { exit !(d < b) }'; then best[$1]=$d; fi
}
# round NAME BASE: notes this run's ratio of NAME to BASE.
round() { rounds[$1]+="$(ratio "${last[$1]}" "${last[$2]}") "; }
# spread NAME: "median M (L-H)" of the noted ratios.
spread() {
  tr ' ' '\n' <<<"${rounds[$1]}" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
           printf "run median %.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '  %-13s %8.3f s   %5s x %-8s (target %s)  %s\n' "$1" "$2" "$3" "$4" "$5" "${6:-}"; }

for n in "${counts[@]}"; do
  best=()
  rounds=()
  set=$work/n$n
  mkdir -p "$set/rwf" "$set/copy" "$set/old" "$set/new" "$set/db"
  # Listing: generated 4.22 formats of about 10 KB.
  "$bin/mksamples" --bulk "$n" "$set/rwf" >/dev/null
  # Conversion: the old-release sample, n times, with the sample dictionaries.
  for ((k = 1; k <= n; k++)); do printf -v f '%s/old/C%07d.RWF' "$set" "$k"; cp "$here/samples/OLD40X.RWF" "$f"; done
  cp "$here/samples/SALDRIMO.RWA" "$here/samples/SALDRIMO.RWB" "$set/new/"
  # Adding: a fresh database.
  "$bin/rwadmin" create "$set/db/VELMAR01.DB" >/dev/null
  have_sqlite=0
  command -v sqlite3 >/dev/null && have_sqlite=1
  if [ $have_sqlite = 1 ]; then
    {
      echo "CREATE TABLE IF NOT EXISTS f(name TEXT PRIMARY KEY, body BLOB);"
      echo "BEGIN;"
      (cd "$set/rwf" && for f in *.RWF; do echo "INSERT OR REPLACE INTO f VALUES('$f', readfile('$f'));"; done)
      echo "COMMIT;"
    } >"$set/insert.sql"
  fi
  cat "$set/rwf"/*.RWF "$set/old"/*.RWF >/dev/null  # warm the page cache
  for ((i = 1; i <= runs; i++)); do
    rm -f "$set/copy"/*
    t0=$(now); cp "$set/rwf"/*.RWF "$set/copy/"; t1=$(now); keep cp "$t0" "$t1"
    rm -f "$set/copy"/*
    t0=$(now); cp "$set/old"/*.RWF "$set/copy/"; t1=$(now); keep cpold "$t0" "$t1"
    rm -f "$set/rwf"/*.RWR
    t0=$(now); (cd "$set/rwf" && "$bin/TRELLAN" -r '*.RWF' >/dev/null); t1=$(now); keep rq "$t0" "$t1"
    rm -f "$set/rwf"/*.RWR
    t0=$(now); (cd "$set/rwf" && "$bin/TRELLAN" -r *.RWF >/dev/null); t1=$(now); keep rx "$t0" "$t1"
    rm -f "$set/new"/*.RWN
    t0=$(now); (cd "$set/old" && "$bin/TRELLAN" -c "-s$here/samples/old" "-t$set/new" '*.RWF' >/dev/null); t1=$(now)
    keep cq "$t0" "$t1"
    rm -f "$set/new"/*.RWN
    t0=$(now); (cd "$set/old" && "$bin/TRELLAN" -c "-s$here/samples/old" "-t$set/new" *.RWF >/dev/null); t1=$(now)
    keep cx "$t0" "$t1"
    # -a adds into a fresh database each run (a format already there is
    # only looked up); the creation is not timed.
    rm -rf "$set/db"; mkdir -p "$set/db"; "$bin/rwadmin" create "$set/db/VELMAR01.DB" >/dev/null
    t0=$(now); (cd "$set/rwf" && "$bin/TRELLAN" -a "-d$set/db/VELMAR01.DB" *.RWF >/dev/null); t1=$(now)
    keep ax "$t0" "$t1"
    round rq cp
    round rx cp
    round cq cpold
    round cx cpold
    # The fixed cost of a database run: open (password check) and close.
    t0=$(now); (cd "$set/rwf" && "$bin/TRELLAN" -a "-d$set/db/VELMAR01.DB" NOSUCH.RWF >/dev/null); t1=$(now)
    keep aopen "$t0" "$t1"
    if [ -x "$bin/bench_import_export" ]; then
      rm -f "$set/ri.db" "$set/ri.db-wal" "$set/ri.db-shm"
      t0=$(now); (cd "$set/rwf" && "$bin/bench_import_export" --read-insert "$set/ri.db" *.RWF); t1=$(now)
      keep ri "$t0" "$t1"
    fi
    if [ $have_sqlite = 1 ]; then
      rm -f "$set/plain.db"
      t0=$(now); (cd "$set/rwf" && sqlite3 "$set/plain.db" <"$set/insert.sql"); t1=$(now); keep sq "$t0" "$t1"
    fi
  done
  listed=$(find "$set/rwf" -name '*.RWR' | wc -l)
  converted=$(find "$set/new" -name '*.RWN' | wc -l)
  printf 'files: %d (%d bytes each to list, %d to convert); listed %d, converted %d\n' "$n" \
    "$(stat -c %s "$set/rwf/B0000001.RWF")" "$(stat -c %s "$here/samples/OLD40X.RWF")" "$listed" "$converted"
  printf '  %-13s %8.3f s\n' "cp" "${best[cp]}"
  line "-r quoted" "${best[rq]}" "$(ratio "${best[rq]}" "${best[cp]}")" cp 1.2 "$(spread rq)"
  line "-r expanded" "${best[rx]}" "$(ratio "${best[rx]}" "${best[cp]}")" cp 1.2 "$(spread rx)"
  printf '  %-13s %8.3f s\n' "cp (old)" "${best[cpold]}"
  line "-c quoted" "${best[cq]}" "$(ratio "${best[cq]}" "${best[cpold]}")" "cp (old)" 1.2 "$(spread cq)"
  line "-c expanded" "${best[cx]}" "$(ratio "${best[cx]}" "${best[cpold]}")" "cp (old)" 1.2 "$(spread cx)"
  printf '  %-13s %8.3f s   (database open and close, password check included)\n' "-a open" "${best[aopen]}"
  a_net=$(awk -v a="${best[ax]}" -v o="${best[aopen]}" 'BEGIN { printf "%.6f", a - o }')
  if [ $have_sqlite = 1 ]; then
    printf '  %-13s %8.3f s\n' "sqlite3" "${best[sq]}"
    line "-a expanded" "$a_net" "$(ratio "$a_net" "${best[sq]}")" sqlite3 -
  else
    printf '  %-13s %8.3f s   (no sqlite3 program: no baseline)\n' "-a expanded" "$a_net"
  fi
  if [ -n "${best[ri]:-}" ]; then
    printf '  %-13s %8.3f s\n' "read+insert" "${best[ri]}"
    line "-a expanded" "$a_net" "$(ratio "$a_net" "${best[ri]}")" "read+insert" 1.2
  fi
  rm -rf "$set"
done

# Peak memory (KB) does not grow with the number of files listed.
peak() {
  local n=$1 dir=$work/peak$1
  mkdir -p "$dir"
  "$bin/mksamples" --bulk 1 "$work" >/dev/null
  for ((k = 1; k <= n; k++)); do printf -v f '%s/P%07d.RWF' "$dir" "$k"; cp "$work/B0000001.RWF" "$f"; done
  (cd "$dir" && /usr/bin/time -f %M "$bin/TRELLAN" -r '*.RWF' 2>&1 >/dev/null | tail -n 1)
}
if [ -x /usr/bin/time ] && [ "${RW_BENCH_PEAK:-1}" = 1 ]; then
  printf 'peak memory over 100 files:    %s KB\n' "$(peak 100)"
  printf 'peak memory over 10000 files:  %s KB\n' "$(peak 10000)"
fi
