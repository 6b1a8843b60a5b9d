# Shared by bench/make-inputs and bench/run: where things are and how to build them.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${KORVALD_BENCH_DATA:-/work/benchdata}
build=${KORVALD_BENCH_BUILD:-$repo/build-bench}

evo_input=$data/evo/FEATURE_1.EVO
ps_input=$data/ps/DVD_1.EVO
# A UDF disc image holding the EVO-shaped input as HVDVD_TS/FEATURE_1.EVO, read in place.
image_file=$data/image/disc.img
image_input=$image_file:/HVDVD_TS/FEATURE_1.EVO

# An optimised build of the programs the benchmark runs, beside the developer's own build.
build_bench_programs() {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORVALD_BUILD_APP=OFF -DKORVALD_BUILD_TESTS=ON -DKORVALD_BUILD_BENCH=ON >/dev/null
  ninja -C "$build" -j2 korvald-cli korvald_bench_write korvald_bench_make_evo \
    korvald_bench_read_volume >/dev/null
}

# Empties the page cache, so the next command reads its input from the disk. Returns non-zero
# when the kernel refuses (not root, or a container without write access to /proc/sys).
drop_page_cache() {
  sync
  { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null
}

# Creates a memory cgroup (v1) of $1 bytes below the one this shell is in and prints its folder;
# prints nothing when that is not possible (no v1 memory controller, or not allowed).
make_memory_cgroup() {
  local limit=$1 root=/sys/fs/cgroup/memory own group
  own=$(awk -F: '$2 == "memory" {print $3}' /proc/self/cgroup)
  [ -n "$own" ] && [ -d "$root$own" ] || return 0
  group=$root${own%/}/korvald-bench-$$
  mkdir -p "$group" 2>/dev/null || return 0
  if ! { echo "$limit" >"$group/memory.limit_in_bytes"; } 2>/dev/null; then
    rmdir "$group" 2>/dev/null
    return 0
  fi
  echo "$group"
}
