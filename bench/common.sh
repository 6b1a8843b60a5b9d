# Shared by bench/make-inputs and bench/run: where things are and how to build them.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${KORVALD_BENCH_DATA:-/work/benchdata}
build=${KORVALD_BENCH_BUILD:-$repo/build-bench}

evo_input=$data/evo/FEATURE_1.EVO
ps_input=$data/ps/DVD_1.EVO

# An optimised build of the programs the benchmark runs, beside the developer's own build.
build_bench_programs() {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORVALD_BUILD_APP=OFF -DKORVALD_BUILD_TESTS=ON -DKORVALD_BUILD_BENCH=ON >/dev/null
  ninja -C "$build" korvald-cli korvald_bench_write korvald_bench_make_evo >/dev/null
}
