#!/usr/bin/env bash
# bench/server_db.sh [BUILD_DIR] [EMPLOYEES...]
# A database on a PostgreSQL server (started here as the tests start theirs,
# on a Unix socket, stopped at the end) against the same work on a file
# database or against plain PostgreSQL tools, in the same run, for each
# count of generated employees (default 2000 and 20000, 26 pay periods):
#   load      rwadmin load of the CSV files into a new server database,
#             against the same load into a new file database
#   reports   the six sample reports (rwrun) on the server database against
#             the same runs on the file database
# and once, on 100,000 report-writer records:
#   -j        TRELLAN -j of an export file into a new server database,
#             against psql \copy of the same rows (the records and their two
#             memberships each) into tables of the same layout and keys in
#             one transaction
#   -x        TRELLAN -x of that database, against psql \copy of a SELECT
#             of the same images in the same order to a file
# The commands of a pair run one after the other, RW_BENCH_RUNS times
# (default 5); each ratio printed is the median of the pairs' ratios, with
# the lowest and highest.  Peak memory (resident, of the largest process)
# is printed for the server load and the report runs at each count.
# Targets: load and reports within 2 times the file database, -j and -x
# within 1.5 times the plain tools, peak memory flat in the count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(2000 20000)
runs=${RW_BENCH_RUNS:-5}
bin=$build/bin
work=$(mktemp -d /tmp/rw-bench.XXXXXX)
pgdir=$(mktemp -d /tmp/rw-pg.XXXXXX)
trap '"$here/scripts/pg-server" stop "$pgdir"; rm -rf "$work" "$pgdir"' EXIT
server=$("$here/scripts/pg-server" start "$pgdir")
export RW_DB_USER=user RW_DB_PASSWORD=benchpw RW_DB_CONFIG=/nonexistent SOURCE_DATE_EPOCH=820454400
export IACA= DEBUG= LGN= RW_SITE= RW_LOGIN= RW_DRIVE_C=

now() { date +%s.%N; }
# secs CMD...: runs CMD (output to /dev/null) and prints its wall seconds.
secs() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v z="$t1" 'BEGIN { printf "%.4f", z - a }'
}
# peak CMD...: the peak resident size of CMD in MB.
peak() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}
# summary NAME TARGET RATIOS...: median, lowest and highest of the ratios.
summary() {
  local name=$1 target=$2
  shift 2
  printf '%s\n' "$@" | sort -g | awk -v n="$name" -v t="$target" '
    { r[NR] = $1 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
      printf "%-28s ratio %.2f (%.2f-%.2f, %d runs; target %s)\n", n, m, r[1], r[NR], NR, t }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# site DIR [SERVER]: a report site with a new, empty database.
site() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/c/VELMAR"
  printf 'CCC   ' >"$dir/c/VELMAR/VELMAR.ENV"
  cp "$here"/samples/{DEPTTOT,PAYHIST,PAYLIST,ROSTER,SELECT,STAFF}.RWF "$here"/samples/SALDRIMO.RW? "$dir/c/VELMAR/"
  if [ $# -gt 1 ]; then
    "$bin/rwadmin" create "$dir/c/VELMAR/VELMAR01.DB" --capacity=40000000000 --server="$2" >/dev/null
  else
    "$bin/rwadmin" create "$dir/c/VELMAR/VELMAR01.DB" --capacity=40000000000 >/dev/null
  fi
  printf 'lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|\n' >"$dir/users.txt"
  "$bin/rwadmin" load "$dir/c/VELMAR/VELMAR01.DB" "$dir/users.txt" >/dev/null
}
report() { "$bin/rwrun" "--site=$1/c" --login=ABCDEF0000000000 "--output=$work/out" "$1/c/VELMAR/$2.RWF"; }

for n in "${counts[@]}"; do
  data=$work/data$n
  "$bin/mkpersonnel" --seed=1 --periods=26 "$n" "$data" >/dev/null
  loads=()
  for ((i = 0; i < runs; i++)); do
    site "$work/file" && f=$(secs "$bin/rwadmin" load "$work/file/c/VELMAR/VELMAR01.DB" "$data")
    site "$work/srv" "$server" && s=$(secs "$bin/rwadmin" load "$work/srv/c/VELMAR/VELMAR01.DB" "$data")
    loads+=("$(ratio "$s" "$f")")
  done
  summary "load, $n employees" 2 "${loads[@]}"
  site "$work/srv2" "$server"
  echo "  peak memory of the server load: $(peak "$bin/rwadmin" load "$work/srv2/c/VELMAR/VELMAR01.DB" "$data") MB"
  for r in DEPTTOT PAYHIST PAYLIST ROSTER SELECT STAFF; do
    rs=()
    for ((i = 0; i < runs; i++)); do
      f=$(secs report "$work/file" "$r")
      s=$(secs report "$work/srv" "$r")
      rs+=("$(ratio "$s" "$f")")
    done
    summary "$r, $n employees" 2 "${rs[@]}"
  done
  echo "  peak memory of the DEPTTOT run on the server: $(peak "$bin/rwrun" "--site=$work/srv/c" --login=ABCDEF0000000000 \
    "--output=$work/out" "$work/srv/c/VELMAR/DEPTTOT.RWF") MB"
  rm -rf "$data" "$work/srv2"
done

# -j and -x on 100,000 records, against psql.
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
python3 - "$work" <<'EOF'
import struct, sys
work = sys.argv[1]
head = b"Velmar RPTWRTR Export File v4.12\0\0"
def key(b, width):
    b = b[:width]
    cut = b.find(b"\0")
    if cut >= 0: b = b[:cut]
    return b + b"\0" * (width - len(b))
with open(work + "/BIG.EXP", "wb") as exp, open(work + "/rec.txt", "w") as rec, open(work + "/mem.txt", "w") as mem:
    exp.write(head)
    for i in range(100000):
        img = bytearray(520)
        name = ("F%08d" % i).encode()
        img[0:9] = name
        desc = ("Report %d" % (i * 7919 % 100000)).encode()
        img[14:14 + len(desc)] = desc
        img[265:516] = b" " * 251
        img[516:518] = b"  "
        exp.write(img)
        rid = i + 1
        rec.write("%d\t1\t\\\\x%s\n" % (rid, bytes(img).hex()))
        mem.write("1\t\\\\x%s\t%d\n" % (key(bytes(img), 9).hex(), rid))
        mem.write("2\t\\\\x%s\t%d\n" % (key(bytes(img[14:]), 21).hex(), rid))
EOF
cat >"$work/copy.sql" <<EOF
BEGIN;
CREATE TABLE b_rec(id bigint PRIMARY KEY, type int NOT NULL, image bytea NOT NULL);
CREATE TABLE b_mem(sid int NOT NULL, k bytea NOT NULL, rid bigint NOT NULL, PRIMARY KEY(sid, k, rid));
\\copy b_rec FROM '$work/rec.txt'
\\copy b_mem FROM '$work/mem.txt'
COMMIT;
EOF
psql_copy() {
  "$pgbin/psql" "$server" -qX -c "DROP TABLE IF EXISTS b_rec, b_mem" >/dev/null 2>&1
  secs "$pgbin/psql" "$server" -qX -v ON_ERROR_STOP=1 -f "$work/copy.sql"
}
select_out() {
  "$pgbin/psql" "$server" -qX -c "\\copy (SELECT r.image FROM b_mem m JOIN b_rec r ON r.id = m.rid WHERE m.sid = 1 ORDER BY m.k, m.rid) TO '$work/sel.out' (FORMAT binary)"
}
js=()
xs=()
for ((i = 0; i < runs; i++)); do
  site "$work/x" "$server"
  cp "$work/BIG.EXP" "$work/x/c/VELMAR/"
  a=$(cd "$work/x/c/VELMAR" && secs "$bin/TRELLAN" -jBIG.EXP)
  b=$(psql_copy)
  js+=("$(ratio "$a" "$b")")
  a=$(cd "$work/x/c/VELMAR" && secs "$bin/TRELLAN" -xOUT.EXP)
  b=$(secs select_out)
  xs+=("$(ratio "$a" "$b")")
done
summary "-j of 100,000 records" 1.5 "${js[@]}"
summary "-x of 100,000 records" 1.5 "${xs[@]}"
cmp -s "$work/BIG.EXP" "$work/x/c/VELMAR/OUT.EXP" || { echo "bench: the export differs from the file imported" >&2; exit 1; }
