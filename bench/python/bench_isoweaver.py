"""Evaluations of f per second through the Python module isoweaver, method 2
(exhaustive search) at 160 cubes on the sphere, on one thread and on all cores:
a formula, a compiled C function (by address), a numba cfunc (where numba is
installed) and a Python callable; and the overhead of mesh() over the isoweaver
command for the same runs. Best of --repeat runs each, all in one process run.

    PYTHONPATH=build/linux/tools/python /usr/bin/python3 bench/python/bench_isoweaver.py \\
        --command build/linux/tools/isoweaver/isoweaver \\
        --library build/linux/tests/python/libiw_python_test_function.so
"""

import argparse
import ctypes
import os
import re
import subprocess
import time

import isoweaver

FORMULA = "4 - x^2 - y^2 - z^2"
CUBES = 160


def python_sphere(x, y, z):
    return 4 - x * x - y * y - z * z


def best_of(repeat, run):
    """The shortest (wall seconds, result) of repeat calls of run."""
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        seconds = time.perf_counter() - start
        if best is None or seconds < best[0]:
            best = (seconds, result)
    return best


def evaluations(threads):
    """Calls of f in one run: counted with a Python callable (the lock makes
    the count exact)."""
    count = [0]

    def f(x, y, z):
        count[0] += 1
        return 4 - x * x - y * y - z * z

    isoweaver.mesh(f, cubes=CUBES, method=2, threads=threads)
    return count[0]


def command_run(command, threads, function_args, repeat):
    """Best wall time of the command process and the run time it reports."""
    args = [command, *function_args, "--method", "2", "--cubes", str(CUBES), "--threads",
            str(threads)]

    def run():
        out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
        return int(re.search(r"Time \[ms\]:\t (\d+)", out).group(1))

    return best_of(repeat, run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--command", required=True, help="the isoweaver command")
    parser.add_argument("--library", required=True,
                        help="a shared library with double sphere(double, double, double)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-python", action="store_true",
                        help="leave out the Python callable (its runs take seconds)")
    options = parser.parse_args()

    library = ctypes.CDLL(os.path.abspath(options.library))
    library.sphere.restype = ctypes.c_double
    library.sphere.argtypes = [ctypes.c_double] * 3
    functions = [("formula", FORMULA, ["--expr", FORMULA]),
                 ("compiled C (address)", ctypes.cast(library.sphere, ctypes.c_void_p).value,
                  ["--function-library", os.path.abspath(options.library), "--symbol", "sphere"])]
    try:
        import numba

        @numba.cfunc("float64(float64, float64, float64)", nopython=True)
        def numba_sphere(x, y, z):
            return 4.0 - x * x - y * y - z * z

        functions.append(("numba cfunc (address)", numba_sphere.address, None))
    except ImportError:
        print("numba is not installed: no numba figures")
    if not options.skip_python:
        functions.append(("Python callable", python_sphere, None))

    cores = os.cpu_count()
    all_threads = min(100, cores)
    print("cores: %d; method 2, %d cubes, sphere of radius 2 in -4 ... 4; best of %d"
          % (cores, CUBES, options.repeat))

    # The floor of the Python callable: the same calls in a plain loop.
    n_floor = 1_000_000
    seconds, _ = best_of(options.repeat,
                         lambda: [python_sphere(0.5, 0.25, 0.125) for _ in range(n_floor)])
    floor = n_floor / seconds
    print("Python callable alone, a loop of calls: %.3g calls/s" % floor)

    for threads in (1, all_threads):
        calls = evaluations(threads)
        print()
        print("threads %d: %d evaluations of f per run" % (threads, calls))
        print("  %-22s %9s %14s %11s %11s %12s %9s" % (
            "f", "mesh() s", "evals/s", "run ms", "command s", "command ms", "overhead"))
        for name, f, command_args in functions:
            seconds, mesh = best_of(options.repeat,
                                    lambda: isoweaver.mesh(f, cubes=CUBES, method=2,
                                                           threads=threads))
            line = "  %-22s %9.3f %14.4g %11d" % (name, seconds, calls / seconds, mesh.time_ms)
            if command_args is not None:
                command_seconds, command_ms = command_run(options.command, threads,
                                                          command_args, options.repeat)
                line += " %11.3f %12d %8.2fx" % (command_seconds, command_ms,
                                                 seconds / command_seconds)
            elif name == "Python callable":
                line += "   (%.2f of the loop's calls/s)" % (calls / seconds / floor)
            print(line)


if __name__ == "__main__":
    main()
