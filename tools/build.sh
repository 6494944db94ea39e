#!/bin/bash
# Configures and builds one of the three configurations into build/<name>.
# usage: build.sh x64|x86|native|bench [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1
shift
dir=$root/build/$name
mkdir -p "$root/build"
case $name in
  x64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
  x86) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
  native) args=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  bench) args=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release
               -DPELLIX_SANITIZE=OFF -DPELLIX_FUZZ=OFF -DPELLIX_TESTS=OFF) ;;
  *) echo "build.sh: unknown configuration $name" >&2; exit 2 ;;
esac
# Compilations are cached where ccache is installed (tools/setup.sh installs it), with paths taken
# relative to the tree, so that clones of it share the cache.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Always configure: folders join the build by existing, which CMake cannot notice by itself.
if ! cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >"$dir.configure.log" 2>&1; then
  cat "$dir.configure.log"
  exit 1
fi
log=$dir/build.log
if ! cmake --build "$dir" -- -j"$(nproc)" ${@:+"$@"} >"$log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | tail -n 80
  echo "build.sh: $name build failed (full log: $log)" >&2
  exit 1
fi
grep -c '^\[[0-9]*/[0-9]*\] ' "$log" | sed "s/^/build.sh: $name: /; s/\$/ build steps/" || true
