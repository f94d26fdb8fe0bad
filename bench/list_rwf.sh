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
#   -a expanded   TRELLAN -a *.RWF into a database, against the plain read
#                 + insert of bench_import_export --read-insert (when the
#                 benchmarks are built: each file read whole, its key looked
#                 up, and a record with its two set memberships stored, as
#                 the engine's store keeps a format, through the SQLite
#                 library in one transaction), and for scale against
#                 sqlite3 reading the files into one row each (when the
#                 sqlite3 program is installed)
# and prints each ratio with its target: -r within 1.2 times cp, -c within
# 1.2 times cp, -a within 1.2 times the read + insert, each side less its
# open alone (TRELLAN's checks the password with a deliberately slow hash),
# run by run, for wall and processor time.  The ratios must not grow with
# the count.  Beside the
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

# The clock is read by the shell itself (no process started for it), and
# every timed command, cp included, runs the same way: a subshell that
# changes to the files' directory and names them there.
now() { t=$EPOCHREALTIME; }
# empty DIR PATTERN: removes DIR's files matching PATTERN (no argument list:
# 32,000 full paths are more than one command line takes).
empty() { find "$1" -mindepth 1 -maxdepth 1 -name "$2" -delete; }
# best NAME START END: keeps the smallest duration seen under NAME.
declare -A best last rounds
keep() {
  local d
  d=$(awk -v a="$2" -v z="$3" 'BEGIN { printf "%.6f", z - a }')
  last[$1]=$d
  if [ -z "${best[$1]:-}" ] || awk -v d="$d" -v b="${best[$1]}" 'BEGIN { exit !(d < b) }'; then best[$1]=$d; fi
}
# tcmd NAME DIR 'COMMAND': runs COMMAND (its words and wildcards taken in
# DIR) in DIR, its output thrown away; keeps its wall time under NAME (as
# keep does) and in tw[NAME], its processor time (user + system of the
# processes it waited for) in tc[NAME].
declare -A tw tc
tcmd() {
  local name=$1 dir=$2 cmd=$3 t w u s
  t=$( { TIMEFORMAT='%R %U %S'; time (cd "$dir" && eval "$cmd" >/dev/null); } 2>&1 | tail -n 1)
  read -r w u s <<<"$t"
  tw[$name]=$w
  tc[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')
  if [ -z "${best[$name]:-}" ] || awk -v d="$w" -v b="${best[$name]}" 'BEGIN { exit !(d < b) }'; then best[$name]=$w; fi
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
  (cd "$set/rwf" && cat *.RWF >/dev/null) && (cd "$set/old" && cat *.RWF >/dev/null)  # warm the page cache
  for ((i = 1; i <= runs; i++)); do
    empty "$set/copy" '*'
    now; t0=$t; (cd "$set/rwf" && cp *.RWF "$set/copy/"); now; t1=$t; keep cp "$t0" "$t1"
    empty "$set/copy" '*'
    now; t0=$t; (cd "$set/old" && cp *.RWF "$set/copy/"); now; t1=$t; keep cpold "$t0" "$t1"
    empty "$set/rwf" '*.RWR'
    now; t0=$t; (cd "$set/rwf" && "$bin/TRELLAN" -r '*.RWF' >/dev/null); now; t1=$t; keep rq "$t0" "$t1"
    empty "$set/rwf" '*.RWR'
    now; t0=$t; (cd "$set/rwf" && "$bin/TRELLAN" -r *.RWF >/dev/null); now; t1=$t; keep rx "$t0" "$t1"
    empty "$set/new" '*.RWN'
    now; t0=$t; (cd "$set/old" && "$bin/TRELLAN" -c "-s$here/samples/old" "-t$set/new" '*.RWF' >/dev/null); now; t1=$t
    keep cq "$t0" "$t1"
    empty "$set/new" '*.RWN'
    now; t0=$t; (cd "$set/old" && "$bin/TRELLAN" -c "-s$here/samples/old" "-t$set/new" *.RWF >/dev/null); now; t1=$t
    keep cx "$t0" "$t1"
    round rq cp
    round rx cp
    round cq cpold
    round cx cpold
    # -a adds into a fresh database each run (a format already there is
    # only looked up), the read + insert into a fresh plain database; the
    # creations are not timed.  Each side's open alone (TRELLAN: open with
    # the password check and close, finding no file; the read + insert:
    # open and close with no file) is timed in the same run and taken off
    # its side, and the run's ratio is taken within the run, wall and
    # processor time; the order of the two sides alternates.
    rm -rf "$set/db"; mkdir -p "$set/db"; "$bin/rwadmin" create "$set/db/VELMAR01.DB" >/dev/null
    if [ -x "$bin/bench_import_export" ]; then
      "$bin/bench_import_export" --plain-db "$set/ri.db"
      if ((i % 2)); then
        tcmd ri "$set/rwf" "\"$bin/bench_import_export\" --read-insert \"$set/ri.db\" *.RWF"
        tcmd ax "$set/rwf" "\"$bin/TRELLAN\" -a \"-d$set/db/VELMAR01.DB\" *.RWF"
      else
        tcmd ax "$set/rwf" "\"$bin/TRELLAN\" -a \"-d$set/db/VELMAR01.DB\" *.RWF"
        tcmd ri "$set/rwf" "\"$bin/bench_import_export\" --read-insert \"$set/ri.db\" *.RWF"
      fi
      tcmd aopen "$set/rwf" "\"$bin/TRELLAN\" -a \"-d$set/db/VELMAR01.DB\" NOSUCH.RWF"
      tcmd riopen "$set/rwf" "\"$bin/bench_import_export\" --read-insert \"$set/ri.db\""
      # The floor with the parse -a must do: the read + insert, each file
      # also read by the program's own reader.
      "$bin/bench_import_export" --plain-db "$set/rpi.db"
      tcmd rpi "$set/rwf" "\"$bin/bench_import_export\" --read-parse-insert \"$set/rpi.db\" *.RWF"
      rounds[pwall]+="$(awk -v a="${tw[ax]}" -v o="${tw[aopen]}" -v b="${tw[rpi]}" -v p="${tw[riopen]}" \
        'BEGIN { printf "%.3f", (a - o) / (b - p) }') "
      rounds[pcpu]+="$(awk -v a="${tc[ax]}" -v o="${tc[aopen]}" -v b="${tc[rpi]}" -v p="${tc[riopen]}" \
        'BEGIN { printf "%.3f", (a - o) / (b - p) }') "
      rounds[fcpu]+="$(awk -v a="${tc[rpi]}" -v b="${tc[ri]}" -v p="${tc[riopen]}" \
        'BEGIN { printf "%.3f", (a - p) / (b - p) }') "
      rounds[awall]+="$(awk -v a="${tw[ax]}" -v o="${tw[aopen]}" -v b="${tw[ri]}" -v p="${tw[riopen]}" \
        'BEGIN { printf "%.3f", (a - o) / (b - p) }') "
      rounds[acpu]+="$(awk -v a="${tc[ax]}" -v o="${tc[aopen]}" -v b="${tc[ri]}" -v p="${tc[riopen]}" \
        'BEGIN { printf "%.3f", (a - o) / (b - p) }') "
    else
      tcmd ax "$set/rwf" "\"$bin/TRELLAN\" -a \"-d$set/db/VELMAR01.DB\" *.RWF"
      tcmd aopen "$set/rwf" "\"$bin/TRELLAN\" -a \"-d$set/db/VELMAR01.DB\" NOSUCH.RWF"
    fi
    if [ $have_sqlite = 1 ]; then
      rm -f "$set/plain.db"
      now; t0=$t; (cd "$set/rwf" && sqlite3 "$set/plain.db" <"$set/insert.sql"); now; t1=$t; keep sq "$t0" "$t1"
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
    printf '  %-13s %8.3f s   (one row a file)\n' "sqlite3" "${best[sq]}"
    line "-a expanded" "$a_net" "$(ratio "$a_net" "${best[sq]}")" sqlite3 -
  fi
  if [ -n "${best[ri]:-}" ]; then
    printf '  %-13s %8.3f s   (a record and two memberships a file; open and close alone %.3f s)\n' \
      "read+insert" "${best[ri]}" "${best[riopen]}"
    printf '  %-13s both opens left out, run by run: wall %s, cpu %s (target 1.2)\n' "-a expanded" \
      "$(spread awall)" "$(spread acpu)"
    printf '  %-13s against the read + parse + insert (%.3f s), run by run: wall %s, cpu %s\n' "-a expanded" \
      "${best[rpi]}" "$(spread pwall)" "$(spread pcpu)"
    printf '  %-13s the parse alone: read + parse + insert / read + insert, processor time: %s\n' "" \
      "$(spread fcpu)"
  else
    printf '  %-13s %8.3f s   (no bench_import_export: no read + insert floor)\n' "-a expanded" "$a_net"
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
