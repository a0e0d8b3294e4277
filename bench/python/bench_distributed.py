"""The exhaustive search past one process, side by side in one run:

1. The gyroid at 1000 and 2000 cubes: isoweaver.mesh() in one process on all
   cores against isoweaver.distributed.mesh() on a LocalCluster of 3 worker
   processes sharing the same cores (each task on cores / 3 threads), with the
   arrays compared.
2. Streaming (isoweaver --stream, binary PLY) at the given cube counts: wall
   time, file size and the command's peak resident memory, against the same
   run's floor: the evaluations of f alone (f once at every corner of the
   n^3 grid, on as many threads, by a small C program) plus a plain write of
   the file's bytes.

    PYTHONPATH=build/linux/tools/python /usr/bin/python3 bench/python/bench_distributed.py \\
        --command build/linux/tools/isoweaver/isoweaver --cluster 1000 2000 --stream 2000
"""

import argparse
import os
import re
import subprocess
import tempfile
import time

import numpy as np

import isoweaver
import isoweaver.distributed as idist

# The catalog's gyroid, compiled for the command to load.
GYROID_C = r"""
#include <math.h>
double gyroid(double x, double y, double z) {
  double g = sin(2 * x) * cos(2 * y) + sin(2 * y) * cos(2 * z) + sin(2 * z) * cos(2 * x);
  double ball = 12.25 - (x * x + y * y + z * z);
  return g < ball ? g : ball;
}
"""

# The evaluation floor: the library's f once at every corner (i, j, k) of the
# grid over -4 ... 4 as the scan computes it, the x planes taken by the threads
# as they come free. Prints the wall seconds.
FLOOR_C = r"""
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
typedef double (*F)(double, double, double);
static F f;
static int n;
static double lo, step, sums[1024];
static atomic_int next;
static void* work(void* arg) {
  double sum = 0;
  for (int i; (i = atomic_fetch_add(&next, 1)) < n;)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) sum += f(lo + i * step, lo + j * step, lo + k * step);
  sums[(long)arg] = sum;
  return 0;
}
int main(int argc, char** argv) {
  f = (F)dlsym(dlopen(argv[1], RTLD_NOW), argv[2]);
  n = atoi(argv[3]);
  int threads = atoi(argv[4]);
  lo = -4.0;
  step = 8.0 / n + 1e-10;
  struct timespec a, b;
  pthread_t t[1024];
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (long u = 0; u < threads; ++u) pthread_create(&t[u], 0, work, (void*)u);
  double sum = 0;
  for (int u = 0; u < threads; ++u) pthread_join(t[u], 0), sum += sums[u];
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.3f %g\n", (b.tv_sec - a.tv_sec) + 1e-9 * (b.tv_nsec - a.tv_nsec), sum);
  return 0;
}
"""


def compile_gyroid(folder):
    source = os.path.join(folder, "gyroid.c")
    library = os.path.join(folder, "libgyroid.so")
    with open(source, "w") as out:
        out.write(GYROID_C)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source, "-lm"], check=True)
    floor_source = os.path.join(folder, "floor.c")
    floor = os.path.join(folder, "floor")
    with open(floor_source, "w") as out:
        out.write(FLOOR_C)
    subprocess.run(["cc", "-O2", "-o", floor, floor_source, "-ldl", "-lpthread"], check=True)
    return library, floor


def seconds(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def cluster_comparison(sizes, cores, tasks, repeats):
    import distributed

    per_worker = max(1, cores // 3)
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        for cubes in sizes:
            best = {}
            for _ in range(repeats):
                for count in tasks:
                    one, mesh = seconds(lambda: isoweaver.mesh("gyroid", cubes=cubes,
                                                               threads=cores))
                    triangles = mesh.triangles.shape[0]
                    spread, other = seconds(lambda: idist.mesh(
                        client, "gyroid", cubes=cubes, tasks=count, threads=per_worker))
                    same = (np.array_equal(mesh.vertices, other.vertices)
                            and np.array_equal(mesh.triangles, other.triangles))
                    del mesh, other
                    times = best.setdefault(count, [one, spread])
                    best[count] = [min(times[0], one), min(times[1], spread)]
                    print(f"gyroid {cubes} cubes, {triangles} triangles: one process {one:.2f} s, "
                          f"LocalCluster 3 x {per_worker} threads, {count} tasks {spread:.2f} s, "
                          f"ratio {spread / one:.2f}, same arrays {same}; "
                          f"load {os.getloadavg()[0]:.1f}", flush=True)
            if repeats > 1:
                for count, (one, spread) in best.items():
                    print(f"gyroid {cubes} cubes, best of {repeats}: one process {one:.2f} s, "
                          f"{count} tasks {spread:.2f} s, ratio {spread / one:.2f}", flush=True)


def run_command(args):
    """Wall seconds and peak resident bytes of one command run (its own rusage,
    not that of the cluster's workers, which are children too)."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        child = subprocess.Popen(args, stdout=out, stderr=err, text=True)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(args, child.returncode, out.read(), err.read())
    assert result.returncode in (0, 1), result.stderr
    return wall, usage.ru_maxrss * 1024, result


def plain_write(path, size):
    chunk = b"\0" * (64 << 20)
    start = time.perf_counter()
    with open(path, "wb") as out:
        left = size
        while left > 0:
            left -= out.write(chunk[:min(left, len(chunk))])
    return time.perf_counter() - start


def streaming(command, sizes, threads, folder):
    library, floor_program = compile_gyroid(folder)
    for cubes in sizes:
        path = os.path.join(folder, "stream.ply")
        common = [command, "--function-library", library, "--cubes", str(cubes), "--threads",
                  str(threads), "-q"]
        wall, peak, result = run_command(common + ["--symbol", "gyroid", "--stream", "-o", path])
        if result.returncode != 0:
            print(f"stream gyroid {cubes} cubes, {threads} threads: {result.stderr.strip()}")
            continue
        size = os.path.getsize(path)
        os.remove(path)
        floor = float(subprocess.run([floor_program, library, "gyroid", str(cubes),
                                      str(threads)], capture_output=True, text=True,
                                     check=True).stdout.split()[0])
        write = plain_write(path, size)
        os.remove(path)
        peak_text = f"{peak / 2**20:.0f} MiB" if peak else "n/a"
        print(f"stream gyroid {cubes} cubes, {threads} threads: {wall:.2f} s, file "
              f"{size / 2**20:.0f} MiB, peak memory {peak_text}; floor: evaluations "
              f"{floor:.2f} s + plain write {write:.2f} s, ratio {wall / (floor + write):.2f}; "
              f"load {os.getloadavg()[0]:.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--command", default="build/linux/tools/isoweaver/isoweaver")
    parser.add_argument("--cluster", type=int, nargs="*", default=[1000, 2000])
    parser.add_argument("--tasks", type=int, nargs="*", default=[12],
                        help="tasks of the cluster runs, each compared in turn")
    parser.add_argument("--repeats", type=int, default=1, help="runs of each cluster comparison")
    parser.add_argument("--stream", type=int, nargs="*", default=[2000])
    parser.add_argument("--stream-threads", type=int, default=os.cpu_count())
    parser.add_argument("--folder", default=None, help="where the streamed files go")
    args = parser.parse_args()
    cores = os.cpu_count()
    print(f"{cores} cores", flush=True)
    # The streams first: a child's peak resident memory counts this process's
    # at the fork, which the cluster comparisons' meshes raise to gigabytes.
    if args.stream:
        with tempfile.TemporaryDirectory(dir=args.folder) as folder:
            streaming(args.command, args.stream, args.stream_threads, folder)
    if args.cluster:
        cluster_comparison(args.cluster, cores, args.tasks, args.repeats)


if __name__ == "__main__":
    main()
