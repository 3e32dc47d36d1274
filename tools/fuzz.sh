#!/usr/bin/env bash
# Builds the libFuzzer harnesses (CMake preset fuzz, clang) and runs each for
# SECONDS (default 30): the repository loader (both readers must agree), the
# expression parser and printer (print, parse again, same tree) and the
# script reader. Corpora grow in build/fuzz/corpus/NAME, seeded from
# examples/ and fuzz/seeds/; a finding is written to build/fuzz/findings/
# and makes the script fail.
#   tools/fuzz.sh [SECONDS] [NAME...]     NAME: repository, expr, script
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(repository expr script)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
mkdir -p "$out/findings"
seed() {
  local dir="$out/corpus/$1"
  mkdir -p "$dir"
  case "$1" in
    repository) cp examples/*.json fuzz/seeds/repository/*.json "$dir/" ;;
    script) cp fuzz/seeds/script/*.json "$dir/" ;;
    expr)
      # Every form of the grammar (fuzz/seeds/expr), and every expression,
      # filter and data type of the examples, one a file.
      cp fuzz/seeds/expr/* "$dir/"
      local i=0
      grep -oh '"\(expr\|filter\|type\)": "\([^"\\]\|\\.\)*"' examples/*.json |
        sed 's/^"[a-z]*": "//; s/"$//; s/\\"/"/g; s/\\\\/\\/g' | sort -u |
        while IFS= read -r line; do
          i=$((i + 1))
          printf '%s' "$line" >"$dir/example-$i"
        done
      ;;
  esac
}

status=0
for name in "${names[@]}"; do
  seed "$name"
  echo "fuzzing $name for ${seconds} s"
  if ! "$out/bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$out/findings/$name-" "$out/corpus/$name" \
       >"$out/$name.log" 2>&1; then
    echo "fuzz_$name found a fault; see $out/$name.log and $out/findings/" >&2
    grep -m1 -A3 "ERROR\|disagree\|does not parse\|differently\|another" "$out/$name.log" >&2 || true
    status=1
  else
    grep -h "stat::number_of_executed_units" "$out/$name.log" | sed "s/^/  $name: /"
  fi
done
exit $status
