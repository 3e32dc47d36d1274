#!/usr/bin/env bash
# Project entry point. Installs what the build needs (Debian packages, as
# root, only when missing), configures, builds, then does what was asked:
#   ./run.sh demo   build rpadmin alone (quickly), replace a table in the sample
#   ./run.sh test   run the whole test suite (plain and sanitizer builds)
#   ./run.sh build  only build (everything of the dev preset)
#   ./run.sh install PREFIX  build and install both programs into PREFIX
#   ./run.sh screenshots  draw the desktop window's pictures into docs/images
# A build prints one line while it works; its own output goes to
# build/PRESET.log, which is named (and its end shown) when it fails.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
          libsimdjson-dev clang-14 libclang-rt-14-dev qt6-base-dev fonts-dejavu-core groff-base)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# build PRESET [TARGET...]: configures and builds (everything without
# targets), one line of progress on a terminal, the output in build/PRESET.log.
build() {
  local preset=$1
  shift
  local log=build/$preset.log what=${*:-everything}
  local -a targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  mkdir -p build
  local line status=0
  {
    cmake --preset "$preset" && cmake --build --preset "$preset" "${targets[@]}"
  } >"$log" 2>&1 &
  local pid=$!
  if [ -t 1 ]; then
    # Redraws "building WHAT (preset): n/N" from ninja's status in the log.
    while kill -0 "$pid" 2>/dev/null; do
      line=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n 1 || true)
      printf '\rbuilding %s (%s) %s\033[K' "$what" "$preset" "${line//[\[\]]/}"
      sleep 0.5
    done
    printf '\r\033[K'
  else
    echo "building $what ($preset)"
  fi
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    # The first failure and what the compiler said of it, else the end.
    if grep -q '^FAILED: ' "$log"; then
      sed -n '/^FAILED: /,$p' "$log" | head -n 30 >&2
    else
      tail -n 30 "$log" >&2
    fi
    echo "build failed; the whole log: $log" >&2
    exit "$status"
  fi
}

SAMPLE=examples/sales.json
cmd=${1:-demo}
install_packages
case "$cmd" in
  build) build dev ;;
  demo)
    # Only the program the demo runs, built quickly (-O1, no debug
    # information: preset quick, build/quick); ./run.sh build and ./run.sh
    # test build everything with the dev preset.
    build quick rpadmin
    bin=build/quick/bin/rpadmin
    out=build/demo/sales-after.json
    mkdir -p build/demo
    # Replace ORDERS by its new version in every source that can take it;
    # two old columns are paired by hand, the rest by name. --quiet prints
    # the result alone (without it, the whole report). The sample stays as
    # it is: the result goes to build/demo.
    "$bin" replace table "$SAMPLE" --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 \
      --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT -o "$out" --quiet
    "$bin" check --quiet "$out"
    echo "To see the change: diff -u $SAMPLE $out"
    ;;
  install)
    [ $# -eq 2 ] || { echo "usage: ./run.sh install PREFIX" >&2; exit 2; }
    build dev rpadmin rpadmin-desktop rpadmin_man
    cmake --install build/dev --prefix "$2" >/dev/null
    echo "Installed rpadmin and rpadmin-desktop into $2/bin"
    case ":$PATH:" in
      *":$(cd "$2" && pwd)/bin:"*) ;;
      *) echo "To run them by name: export PATH=\"$(cd "$2" && pwd)/bin:\$PATH\"" ;;
    esac
    ;;
  screenshots)
    build dev rpadmin-desktop
    build/dev/bin/rpadmin-desktop --screenshots docs/images "$SAMPLE"
    ;;
  test)
    build dev
    ctest --preset dev
    build asan
    ctest --preset asan
    # A short kill test and a short run of each fuzzer; tools/kill_test.sh
    # and tools/fuzz.sh run them for longer (docs/robustness.md).
    tools/kill_test.sh --size 20 --kills 8
    tools/fuzz.sh 20
    ;;
  *) echo "usage: ./run.sh [demo|test|build|install PREFIX|screenshots]" >&2; exit 2 ;;
esac
