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

expect "ch" check
expect "re" replace revert
expect "--v" --version
expect "help sh" show
expect "replace t" table
expect "check $sample --" --report --fail-on --strict --no-rules --help --quiet --verbose --color
expect "names $sample --color " auto always never
expect "show $sample --report " text json
expect "replace table $sample --report " text json markdown html
expect "diff $sample $sample --" --report --report-file --exit-code --help --quiet --verbose --color
expect "revert $sample --from $sample" "$sample"
expect "revert $sample --report " text json
expect "show $sample --uses Sales.dbo.ORDERS_V2.C" Sales.dbo.ORDERS_V2.CUSTOMER_ID Sales.dbo.ORDERS_V2.CHANNEL
expect "replace table $sample --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_" \
  Sales.dbo.ORDERS_V2 $(rpadmin names "$sample" | grep '^Sales\.dbo\.ORDERS_V2\.')
expect "replace table $sample --source \\\"Sales\\ Analysis\\\".Orders.ORDERS_" \
  '\"Sales\ Analysis\".Orders.ORDERS_COMPLETED' '\"Sales\ Analysis\".Orders.ORDERS_SHIPPED'
expect "show nothing.json --uses Sales."

if ((failures)); then
  echo "$failures completion(s) wrong"
  exit 1
fi
echo "all completions as expected"
