#!/usr/bin/env bash
# Project entry point. Installs what the build needs (Debian packages, as
# root, only when missing), configures, builds, then does what was asked:
#   ./run.sh demo   run a table replacement on the bundled sample repository
#   ./run.sh test   run the whole test suite (plain and sanitizer builds)
#   ./run.sh build  only build
#   ./run.sh screenshots  draw the desktop window's pictures into docs/images
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
          libsimdjson-dev clang-14 libclang-rt-14-dev qt6-base-dev fonts-dejavu-core)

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

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

SAMPLE=examples/sales.json
cmd=${1:-demo}
install_packages
case "$cmd" in
  build) build dev ;;
  demo)
    build dev
    bin=build/dev/bin/rpadmin
    out=build/demo/sales-after.json
    mkdir -p build/demo
    "$bin" check "$SAMPLE"
    # Replace ORDERS by its new version in every source that can take it;
    # two old columns are paired by hand, the rest by name. --diff shows the
    # change to the file before the report. The sample stays as it is: the
    # result goes to build/demo.
    "$bin" replace table "$SAMPLE" --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 \
      --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT -o "$out" --diff
    "$bin" check "$out"
    ;;
  screenshots)
    build dev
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
  *) echo "usage: ./run.sh [demo|test|build|screenshots]" >&2; exit 2 ;;
esac
