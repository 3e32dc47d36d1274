#!/usr/bin/env bash
# Kills `rpadmin replace` on a generated repository at many instants and
# checks what each kill leaves: the file loads, it is the old or the new one
# byte for byte, and nothing else is left beside it (a temporary file named
# in the instant between linking and renaming the new file is removed, saying
# so, by the next command on the file).
#
# Instants: the apply and each step of the save, exactly (the test hook
# RPADMIN_KILL_AT), then KILLS more spread evenly over a whole run (loading,
# applying, saving, after the rename), killed from outside with SIGKILL.
#   tools/kill_test.sh [--size MB] [--kills N] [--bin DIR]
# defaults: 20 MB, 8 kills, build/dev/bin (build it first).
set -euo pipefail
cd "$(dirname "$0")/.."
size=20
kills=8
bin=build/dev/bin
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "usage: tools/kill_test.sh [--size MB] [--kills N] [--bin DIR]" >&2; exit 2 ;;
  esac
done
rpadmin=$(realpath "$bin/rpadmin")
work=$(mktemp -d "${TMPDIR:-/tmp}/rpadmin-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/seed" "$work/run"
repo=$work/run/repo.json
replace=("$rpadmin" replace table "$repo" --old DB_01.dbo.TABLE_000003 --new DB_01.dbo.TABLE_000005)

"$bin/gen_repo" --size "$size" -o "$work/seed/old.json" >/dev/null
cp "$work/seed/old.json" "$repo"
start=$(date +%s%N)
"${replace[@]}" >/dev/null
elapsed=$(($(date +%s%N) - start))
mv "$repo" "$work/seed/new.json"
if cmp -s "$work/seed/old.json" "$work/seed/new.json"; then
  echo "the replace changed nothing" >&2
  exit 1
fi
echo "a whole replace of a $(du -m "$work/seed/old.json" | cut -f1) MB file takes $((elapsed / 1000000)) ms"

failures=0 old=0 new=0 cleaned=0
fail() {
  echo "FAIL ($1): $2" >&2
  failures=$((failures + 1))
}
# Checks what the kill at instant $1 left; $2 is old, new or either.
check() {
  local instant=$1 expected=$2 files
  if ! "$rpadmin" check "$repo" >/dev/null 2>&1; then
    fail "$instant" "the file does not load"
  elif cmp -s "$repo" "$work/seed/old.json"; then
    old=$((old + 1))
    if [ "$expected" = new ]; then fail "$instant" "the old file, where the new one was in place"; fi
  elif cmp -s "$repo" "$work/seed/new.json"; then
    new=$((new + 1))
    if [ "$expected" = old ]; then fail "$instant" "the new file, before the rename"; fi
  else
    fail "$instant" "neither the old file nor the new one"
  fi
  files=$(cd "$work/run" && ls -A)
  if [ "$files" != "repo.json" ]; then
    # A new file that got its name but was not renamed yet: the next command
    # writing the file must recognise it, remove it and say so.
    local err
    err=$("${replace[@]}" 2>&1 >/dev/null || true)
    files=$(cd "$work/run" && ls -A)
    if [ "$files" != "repo.json" ] || [[ "$err" != *"left behind by an interrupted save"* ]]; then
      fail "$instant" "left behind: $files"
    else
      cleaned=$((cleaned + 1))
    fi
  fi
}

# Exact instants of the apply and the save.
for at in SetSourceDefinition:1 GetDataTypeExpr:1 SaveWrite:1 SaveSync:1 SaveRename:1 \
          SaveSyncDirectory:1; do
  cp "$work/seed/old.json" "$repo"
  status=0
  { RPADMIN_TEST_MODE=1 RPADMIN_KILL_AT=$at "${replace[@]}" >/dev/null 2>&1; } 2>/dev/null || status=$?
  if [ $status -ne 137 ]; then fail "$at" "not killed there (exit $status)"; fi
  case "$at" in
    SaveSyncDirectory:*) check "$at" new ;;
    SaveRename:*)
      # Killed with the new file named beside the old one.
      if [ "$(cd "$work/run" && ls -A | wc -l)" -ne 2 ]; then fail "$at" "no named new file"; fi
      check "$at" old ;;
    *) check "$at" old ;;
  esac
done

# Kills from outside, spread over a whole run.
for k in $(seq 1 "$kills"); do
  cp "$work/seed/old.json" "$repo"
  delay=$(awk -v e="$elapsed" -v k="$k" -v n="$kills" 'BEGIN { printf "%.4f", e * k / (n + 1) / 1e9 }')
  "${replace[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check "kill after ${delay}s" either
done

echo "kills: $((6 + kills)); left the old file: $old, the new file: $new," \
     "a named new file removed by the next command: $cleaned; failures: $failures"
[ $failures -eq 0 ]
