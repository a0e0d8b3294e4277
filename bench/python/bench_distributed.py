"""The exhaustive search past one process, side by side in one run:

1. The gyroid at 1000 and 2000 cubes: isoweaver.mesh() in one process on all
   cores against isoweaver.distributed.mesh() on a LocalCluster of 3 worker
   processes sharing the same cores (each task on cores / 3 threads), with the
   arrays compared.
2. Streaming (isoweaver --stream, binary PLY) at the given cube counts: wall
   time, file size and the command's peak resident memory, against the same
   run's floor: f at every corner of the grid with no surface to mesh (the
   gyroid shifted by 10, through the same scan) plus a plain write of the
   file's bytes.

    PYTHONPATH=build/linux/tools/python /usr/bin/python3 bench/python/bench_distributed.py \\
        --command build/linux/tools/isoweaver/isoweaver --cluster 1000 2000 --stream 2000
"""

import argparse
import os
import re
import resource
import subprocess
import tempfile
import time

import numpy as np

import isoweaver
import isoweaver.distributed as idist

# The catalog's gyroid, and the same shifted by 10 (no surface: the evaluation
# floor through the same scan), compiled alike so that both cost the same per call.
GYROID_C = r"""
#include <math.h>
double gyroid(double x, double y, double z) {
  double g = sin(2 * x) * cos(2 * y) + sin(2 * y) * cos(2 * z) + sin(2 * z) * cos(2 * x);
  double ball = 12.25 - (x * x + y * y + z * z);
  return g < ball ? g : ball;
}
double shifted_gyroid(double x, double y, double z) { return gyroid(x, y, z) + 10.0; }
"""


def compile_gyroid(folder):
    source = os.path.join(folder, "gyroid.c")
    library = os.path.join(folder, "libgyroid.so")
    with open(source, "w") as out:
        out.write(GYROID_C)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source, "-lm"], check=True)
    return library


def seconds(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def cluster_comparison(sizes, cores):
    import distributed

    per_worker = max(1, cores // 3)
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        for cubes in sizes:
            one, mesh = seconds(lambda: isoweaver.mesh("gyroid", cubes=cubes, threads=cores))
            triangles = mesh.triangles.shape[0]
            spread, other = seconds(lambda: idist.mesh(client, "gyroid", cubes=cubes, tasks=6,
                                                       threads=per_worker))
            same = (np.array_equal(mesh.vertices, other.vertices)
                    and np.array_equal(mesh.triangles, other.triangles))
            del mesh, other
            print(f"gyroid {cubes} cubes, {triangles} triangles: one process {one:.2f} s, "
                  f"LocalCluster 3 x {per_worker} threads {spread:.2f} s, "
                  f"ratio {spread / one:.2f}, same arrays {same}", flush=True)


def run_command(args):
    """Wall seconds and peak resident bytes of one command run (a child of its own)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    result = subprocess.run(args, capture_output=True, text=True)
    wall = time.perf_counter() - start
    assert result.returncode in (0, 1), result.stderr
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    return wall, peak if peak > before * 1024 else None, result


def plain_write(path, size):
    chunk = b"\0" * (64 << 20)
    start = time.perf_counter()
    with open(path, "wb") as out:
        left = size
        while left > 0:
            left -= out.write(chunk[:min(left, len(chunk))])
    return time.perf_counter() - start


def streaming(command, sizes, threads, folder):
    library = compile_gyroid(folder)
    for cubes in sizes:
        path = os.path.join(folder, "stream.ply")
        common = [command, "--function-library", library, "--cubes", str(cubes), "--threads",
                  str(threads), "-q"]
        # ru_maxrss of children is the largest child so far: run the big ones last.
        wall, peak, result = run_command(common + ["--symbol", "gyroid", "--stream", "-o", path])
        if result.returncode != 0:
            print(f"stream gyroid {cubes} cubes, {threads} threads: {result.stderr.strip()}")
            continue
        size = os.path.getsize(path)
        os.remove(path)
        floor, _, _ = run_command(common + ["--symbol", "shifted_gyroid"])
        write = plain_write(path, size)
        os.remove(path)
        peak_text = f"{peak / 2**20:.0f} MiB" if peak else "n/a"
        print(f"stream gyroid {cubes} cubes, {threads} threads: {wall:.2f} s, file "
              f"{size / 2**20:.0f} MiB, peak memory {peak_text}; floor: evaluations "
              f"{floor:.2f} s + plain write {write:.2f} s, ratio {wall / (floor + write):.2f}",
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--command", default="build/linux/tools/isoweaver/isoweaver")
    parser.add_argument("--cluster", type=int, nargs="*", default=[1000, 2000])
    parser.add_argument("--stream", type=int, nargs="*", default=[2000])
    parser.add_argument("--stream-threads", type=int, default=os.cpu_count())
    parser.add_argument("--folder", default=None, help="where the streamed files go")
    args = parser.parse_args()
    cores = os.cpu_count()
    print(f"{cores} cores", flush=True)
    if args.cluster:
        cluster_comparison(args.cluster, cores)
    if args.stream:
        with tempfile.TemporaryDirectory(dir=args.folder) as folder:
            streaming(args.command, args.stream, args.stream_threads, folder)


if __name__ == "__main__":
    main()
