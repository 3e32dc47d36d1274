#!/bin/bash
# Runs every command the README shows in its code blocks, on a copy of the
# sample in a scratch folder. Arguments: the README, the directory of the
# built programs, the sample repository.
#
# - A line of the command synopsis (rpadmin COMMAND ... with placeholders)
#   runs with the placeholders given the sample's values and the [optional]
#   parts left out; every option it names must be in the command's --help.
# - build/dev/bin/rpadmin-desktop FILE opens FILE and quits (offscreen).
# - ./run.sh lines are the quick start's and the install's: the quick start
#   test runs the demo, CI runs ./run.sh test, the install test the install.
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bin=$(cd "$2" && pwd)
sample=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
root=$(dirname "$readme")
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export RPADMIN_LOCK_WAIT=1 XDG_CONFIG_HOME=$scratch/config

fail() {
  printf 'README: %s\n' "$*"
  failures=$((failures + 1))
}

# A fresh copy of the sample and the inputs a command may read.
setup() {
  rm -rf "$scratch/work"
  mkdir -p "$scratch/work"
  cp "$sample" "$scratch/work/sales.json"
  cd "$scratch/work" || exit 1
  local table=(table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2
    --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT)
  "$bin/rpadmin" replace "${table[@]}" --record actions.json -o after.json --report json \
    >report.json 2>/dev/null || fail "cannot make the inputs"
  "$bin/rpadmin" plan sales.json --map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2 \
    --map Sales.dbo.ORDERS.CUST_ID=Sales.dbo.ORDERS_V2.CUSTOMER_ID \
    --map Sales.dbo.ORDERS.AMOUNT=Sales.dbo.ORDERS_V2.TOTAL_AMOUNT -o plan.json \
    >/dev/null 2>&1 || fail "cannot make a plan"
}

# The line with the sample's values: placeholders replaced, [optional]
# parts and the description after the command left out.
instantiate() {
  local line=$1
  line=$(sed -E 's/  +[a-z(].*$//' <<<"$line") # the description
  # The sample's table replacement needs its two pairs.
  line=${line/\[--pair OLD=NEW\].../--pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT}
  line=$(sed -E 's/\[[^]]*\]//g; s/\.\.\.//g' <<<"$line")
  case $line in
  "rpadmin replace column"*)
    line=${line/--old NAME/--old Sales.dbo.ORDERS.AMOUNT}
    line=${line/--new NAME/--new Sales.dbo.ORDERS.DISCOUNT} ;;
  "rpadmin replace table"*)
    line=${line/--old NAME/--old Sales.dbo.ORDERS}
    line=${line/--new NAME/--new Sales.dbo.ORDERS_V2} ;;
  "rpadmin revert"*) line=${line/revert FILE/revert after.json} ;;
  "rpadmin plan"*) line=${line/--map OLD=NEW/--map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2 -o new-plan.json} ;;
  "rpadmin diff"*) line=${line/diff A B/diff sales.json after.json} ;;
  esac
  line=${line//FILE/sales.json}
  line=${line//OBJECT/Sales.dbo.ORDERS}
  line=${line//ACTIONS.json/actions.json}
  line=${line//REPORT.json/report.json}
  line=${line//PLAN.json/plan.json}
  line=${line//COMMAND/check}
  printf '%s\n' "$line"
}

# Every --option of `line` is in the help of its command (or is one of the
# options every command takes).
check_options() {
  local line=$1 command option help
  command=$(awk '{print $2}' <<<"$line")
  [[ $command == -* ]] && return
  [[ $command == COMMAND ]] && return
  help=$("$bin/rpadmin" "$command" --help 2>&1) || { fail "rpadmin $command --help failed"; return; }
  help+=$'\n'$("$bin/rpadmin" --help)
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$line"); do
    grep -qE -- "(^|[ ,])$option([ =]|$)" <<<"$help" ||
      fail "$line: rpadmin $command --help has no $option"
  done
}

blocks=$(awk '/^```/{inside=!inside; next} inside{print}' "$readme")
ran=0
while IFS= read -r line; do
  case $line in
  "rpadmin "*)
    check_options "$line"
    setup
    words=$(instantiate "$line")
    # The words are the README's own; no name in them needs quoting.
    read -r -a argv <<<"${words#rpadmin }"
    if ! out=$("$bin/rpadmin" "${argv[@]}" 2>&1 </dev/null); then
      fail "'$words' (from '$line') failed: $out"
    fi
    ran=$((ran + 1)) ;;
  build/dev/bin/rpadmin-desktop*)
    setup
    file=${line#build/dev/bin/rpadmin-desktop }
    [[ -x $bin/rpadmin-desktop ]] || fail "$line: no $bin/rpadmin-desktop"
    QT_QPA_PLATFORM=offscreen "$bin/rpadmin-desktop" --open-and-quit "$root/$file" \
      >/dev/null 2>&1 || fail "$line: the window did not open $file"
    ran=$((ran + 1)) ;;
  esac
done <<<"$blocks"

((ran >= 10)) || fail "only $ran commands found in the code blocks"
if ((failures)); then
  echo "$failures of the README's commands wrong"
  exit 1
fi
echo "all $ran commands of the README ran"
