#!/bin/bash
# Builds the native release configuration (no sanitizers) and runs every benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh bench
find build/bench -type f -executable -name '*_bench' | sort | while read -r b; do
  echo "== $b"
  "$b" "$@"
done
