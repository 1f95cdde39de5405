#!/bin/sh
# The long seeded run of the random-routine lockstep test: one build directory,
# a new set of random routines per seed, each recompiled, built and compared
# with the interpreter floor from several start states.
#
#   tests/recomp/long_random_run.sh BUILD_DIR FIRST_SEED LAST_SEED [COUNT] [STATES]
#
# RECOMP_RANDOM_CFLAGS (environment) adds compile flags to the random unit
# (-O0 -DRC_PLAIN_INLINE builds several times faster; the default is the build
# type's own).
#
# JOBS (environment) sets the build jobs (default 4).
#
# Prints one line per seed and a total; a seed with a difference prints the
# first difference and the run goes on with the next seed.
set -eu
build=$1; first=$2; last=$3; count=${4:-200}; states=${5:-4}
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSTARWARD_CORE_ONLY=ON -DSTARWARD_BENCH=OFF -DRECOMP_RANDOM_ONLY=ON \
  -DRECOMP_RANDOM_CFLAGS="${RECOMP_RANDOM_CFLAGS:-}" >/dev/null
total=0; bad=0; seed=$first
while [ "$seed" -le "$last" ]; do
  cmake -DRECOMP_RANDOM_SEED="$seed" -DRECOMP_RANDOM_COUNT="$count" "$build" >/dev/null
  # Another part of the tree may be mid-change: retry the build a few times.
  tries=0
  until ninja -C "$build" -j"${JOBS:-4}" test_recomp >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 6 ]; then echo "seed $seed: build failed"; exit 2; fi
    sleep 60
  done
  total=$((total + count))
  if out=$(RECOMP_RANDOM_STATES=$states "$build/tests/test_recomp" --gtest_filter='RandomRoutines.*' 2>&1); then
    echo "seed $seed: ok ($(echo "$out" | grep '\[recomp-random\]')) total routines $total"
  else
    bad=$((bad + 1))
    echo "seed $seed: DIFFERENCE"; echo "$out" | grep -v '^pc' | grep -A6 -m1 'Failure'
  fi
  seed=$((seed + 1))
done
echo "long run: seeds $first-$last, $total random routines, $bad seeds with a difference"
