#!/bin/bash
# Runs the README's quick start as a new user would: a clean clone of the
# repository in a scratch folder, then ./run.sh demo as written (the
# packages are present). The demo's last lines must be the ones the README
# shows. The quick start's other command, ./run.sh test, is the one CI runs
# on its own clean clone (.ci/run), so it is not run again from inside the
# suite. Arguments: the repository, a scratch folder.
# Uses ccache when there is one, as the rest of the build does, so that it
# takes seconds once the objects are cached.
set -u
source=$1
scratch=$2
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git repository: skipped"; exit 77; }
rm -rf "$scratch"
mkdir -p "$(dirname "$scratch")"
git clone --quiet "$source" "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  # The clone builds in a folder of its own: the same objects are cache hits.
  export CCACHE_BASEDIR=$scratch CCACHE_NOHASHDIR=1
fi
cd "$scratch" || exit 1
demo=$(grep -m1 -oE '^\./run\.sh demo' README.md) || { echo "the README shows no ./run.sh demo"; exit 1; }
if ! out=$($demo 2>&1); then
  printf '%s failed:\n%s\n' "$demo" "$out"
  exit 1
fi
# The README's block of the demo's result: the one after the quick start's
# that starts with "Replaced".
want=$(awk '/^```/{inside=!inside; next} inside && /^Replaced /{show=1} show && inside{print} show && !inside{exit}' README.md)
[[ -n $want ]] || { echo "the README shows no result of the demo"; exit 1; }
got=$(tail -n "$(wc -l <<<"$want")" <<<"$out")
if [[ $got != "$want" ]]; then
  printf 'the demo ends with\n%s\nthe README shows\n%s\n' "$got" "$want"
  exit 1
fi
[[ -f build/demo/sales-after.json ]] || { echo "the demo wrote no build/demo/sales-after.json"; exit 1; }
git diff --quiet || { echo "the demo changed the work tree:"; git status --short; exit 1; }
# The command the demo ends with shows the change.
diff -u examples/sales.json build/demo/sales-after.json >/dev/null && { echo "no change to see"; exit 1; }
echo "the quick start's demo ends as the README shows"
