#!/usr/bin/env bash
# Kills `rpadmin replace` on a generated repository at many instants and
# checks what each kill leaves: the file loads, it is the old or the new one
# byte for byte, and nothing else is left beside it (a temporary file named
# in the instant between linking and renaming the new file is removed, saying
# so, by the next command on the file).
#
# Instants: the apply and each step of the save, exactly (the test hook
# RPADMIN_KILL_AT), then KILLS more spread evenly over a whole run (loading,
# applying, saving, after the rename), killed from outside with SIGKILL. All
# of it three times: a plain run, one with --backup (also killed while the
# backup is made; FILE.bak, when there, must be the old file) and one given
# the file as a symbolic link (the link must stay a link to the file).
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
# The generated file's sources do not all take the new table cleanly: the
# errors it adds are no matter here.
replace=("$rpadmin" replace table "$repo" --old DB_01.dbo.TABLE_000003 --new DB_01.dbo.TABLE_000005
         --allow-new-problems)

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

failures=0 old=0 new=0 cleaned=0 runs=0
fail() {
  echo "FAIL ($mode, $1): $2" >&2
  failures=$((failures + 1))
}
# The run directory afresh for the mode: the file itself (plain, backup) or
# a link to data/repo.json (link).
prepare() {
  rm -rf "$work/run"
  mkdir "$work/run"
  if [ "$mode" = link ]; then
    mkdir "$work/run/data"
    cp "$work/seed/old.json" "$work/run/data/repo.json"
    ln -s data/repo.json "$repo"
  else
    cp "$work/seed/old.json" "$repo"
  fi
}
# What the run directory may hold when nothing is left behind: the file (and
# the link's target), and with --backup the previous file as repo.json.bak.
clean() {
  local files
  files=$(cd "$work/run" && find . -mindepth 1 | sort | tr '\n' ' ')
  case "$mode" in
    plain) [ "$files" = "./repo.json " ] ;;
    link) [ "$files" = "./data ./data/repo.json ./repo.json " ] && [ -L "$repo" ] ;;
    backup)
      # The backup, when made, holds the previous file: the old one.
      if [ -e "$repo.bak" ] && ! cmp -s "$repo.bak" "$work/seed/old.json"; then return 1; fi
      [ "$files" = "./repo.json " ] || [ "$files" = "./repo.json ./repo.json.bak " ] ;;
  esac
}
# Checks what the kill at instant $1 left; $2 is old, new or either.
check() {
  local instant=$1 expected=$2
  runs=$((runs + 1))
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
  if ! clean; then
    # A new file (or a backup's link) that got its name but was not renamed
    # yet: the next command writing the file must recognise it, remove it and
    # say so.
    local err
    err=$("${replace[@]}" "${extra[@]}" 2>&1 >/dev/null || true)
    if ! clean || [[ "$err" != *"left behind by an interrupted save"* ]]; then
      fail "$instant" "left behind: $(cd "$work/run" && find . -mindepth 1 | sort | tr '\n' ' ')"
    else
      cleaned=$((cleaned + 1))
    fi
  fi
}

# Each mode: the plain run, one keeping a backup (--backup) and one given
# the file as a symbolic link.
for mode in plain backup link; do
  extra=()
  instants=(SetSourceDefinition:1 GetDataTypeExpr:1 SaveWrite:1 SaveSync:1 SaveRename:1
            SaveSyncDirectory:1)
  if [ "$mode" = backup ]; then
    extra=(--backup)
    instants+=(SaveBackup:1)
  fi
  # Exact instants of the apply and the save.
  for at in "${instants[@]}"; do
    prepare
    status=0
    { RPADMIN_TEST_MODE=1 RPADMIN_KILL_AT=$at "${replace[@]}" "${extra[@]}" >/dev/null 2>&1; } \
      2>/dev/null || status=$?
    if [ $status -ne 137 ]; then fail "$at" "not killed there (exit $status)"; fi
    case "$at" in
      SaveSyncDirectory:*) check "$at" new ;;
      SaveRename:* | SaveBackup:*)
        # Killed with the new file named beside the old one.
        if clean; then fail "$at" "no named new file"; fi
        check "$at" old ;;
      *) check "$at" old ;;
    esac
  done

  # Kills from outside, spread over a whole run.
  for k in $(seq 1 "$kills"); do
    prepare
    delay=$(awk -v e="$elapsed" -v k="$k" -v n="$kills" 'BEGIN { printf "%.4f", e * k / (n + 1) / 1e9 }')
    "${replace[@]}" "${extra[@]}" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    check "kill after ${delay}s" either
  done
done

echo "kills: $runs (plain, --backup, a linked file); left the old file: $old, the new file: $new," \
     "a named new file removed by the next command: $cleaned; failures: $failures"
[ $failures -eq 0 ]
