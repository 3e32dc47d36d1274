#!/bin/bash
# Completes lines with the bash completion of rpadmin and checks what it
# offers. Arguments: the completion file, the directory of the built rpadmin,
# the sample repository.
set -u
source "$1"
PATH="$2:$PATH"
cd "$(dirname "$3")" || exit 1
sample=$(basename "$3")
failures=0

# complete WORDS... : the offers for the last word of `rpadmin WORDS...`.
complete_line() {
  COMP_WORDS=(rpadmin "$@")
  COMP_CWORD=$(($# ))
  COMPREPLY=()
  _rpadmin
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "WORDS" "OFFERS..." : the offers must be exactly these. WORDS are
# split at spaces, but for those escaped with a backslash, as bash does.
expect() {
  local line=$1
  shift
  local got want word
  local -a words=()
  read -r -a words <<<"${line//\\ /$'\x01'}"
  for word in "${!words[@]}"; do
    words[word]=${words[word]//$'\x01'/\\ }
  done
  [[ $line == *" " ]] && words+=("")
  got=$(complete_line "${words[@]}")
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    printf 'rpadmin %s\n  offered: %s\n  wanted:  %s\n' "$line" "${got//$'\n'/ }" "${want//$'\n'/ }"
    failures=$((failures + 1))
  fi
}

# expect_words WORD... -- OFFERS... : the same with the words given one by
# one, as bash splits them (a quoted word keeps its spaces).
expect_words() {
  local -a words=()
  while [[ $1 != -- ]]; do
    words+=("$1")
    shift
  done
  shift
  local got want
  got=$(complete_line "${words[@]}")
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    printf 'rpadmin %s\n  offered: %s\n  wanted:  %s\n' "${words[*]}" "${got//$'\n'/ }" "${want//$'\n'/ }"
    failures=$((failures + 1))
  fi
}

expect "ch" check
expect "re" replace revert
expect "--v" --version
expect "help sh" show
expect "replace t" table
expect "check $sample --" --report --fail-on --strict --no-rules --help --quiet --verbose --color
expect "names $sample --color " auto always never
expect "show $sample --report " text json
expect "replace table $sample --report " text json markdown html
expect "apply $sample plan.json --report " text json markdown html
expect "diff $sample $sample --" --report --report-file --exit-code --help --quiet --verbose --color
expect "revert $sample --from $sample" "$sample"
expect "revert $sample --report " text json
expect "show $sample --uses Sales.dbo.ORDERS_V2.C" Sales.dbo.ORDERS_V2.CUSTOMER_ID Sales.dbo.ORDERS_V2.CHANNEL
# Table mode: --old and --new complete tables only; column mode columns.
expect "replace table $sample --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_" Sales.dbo.ORDERS_V2
expect "replace column $sample --old Sales.dbo.ORDERS_V2.C" \
  Sales.dbo.ORDERS_V2.CUSTOMER_ID Sales.dbo.ORDERS_V2.CHANNEL
expect "replace table $sample --old Warehouse.inv.TOP_PRODUCTS" Warehouse.inv.TOP_PRODUCTS
expect "replace column $sample --old Warehouse.inv.TOP_PRODUCTS" \
  Warehouse.inv.TOP_PRODUCTS.PRODUCT_ID Warehouse.inv.TOP_PRODUCTS.RANK
# Names are offered in the quoting the README teaches, whether the word is
# unquoted, escaped, or starts with a single or a double quote.
sources=("'\"Sales Analysis\".Orders.ORDERS_COMPLETED'" "'\"Sales Analysis\".Orders.ORDERS_SHIPPED'")
expect "replace table $sample --source \\\"Sales\\ Analysis\\\".Orders.ORDERS_" "${sources[@]}"
expect_words replace table "$sample" --source "'\"Sales Analysis\".Orders.ORDERS_" -- "${sources[@]}"
expect_words replace table "$sample" --source "'\"Sales Analysis\".Orders.ORDERS_S" -- "${sources[1]}"
expect_words replace table "$sample" --source '"\"Sales Analysis\".Orders.ORDERS_S' -- \
  '"\"Sales Analysis\".Orders.ORDERS_SHIPPED"'
# A name is data: one that looks like shell code is offered quoted, never run.
odd=$(mktemp -d)
sed 's/"ORDERS_SHIPPED"/"$(touch pwned)`id`'"'"'x"/' "$sample" >"$odd/odd.json"
pushd "$odd" >/dev/null || exit 1
expect_words replace table odd.json --source "'\"Sales Analysis\".Orders.\"\$" -- \
  "'\"Sales Analysis\".Orders.\"\$(touch pwned)\`id\`'\\''x\"'"
popd >/dev/null || exit 1
[[ -e $odd/pwned || -e pwned ]] && { echo "a name was run as a command"; failures=$((failures + 1)); }
rm -rf "$odd"
expect "show nothing.json --uses Sales."

if ((failures)); then
  echo "$failures completion(s) wrong"
  exit 1
fi
echo "all completions as expected"
