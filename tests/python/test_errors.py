"""Errors reach Python as exceptions in the module's own words; errors raised
in f or in the progress callback and Ctrl-C stop the run, and are raised once
every worker has ended, with nothing leaked."""

import _thread
import gc
import threading
import time
import tracemalloc

import numpy as np
import pytest

import isoweaver
from conftest import (SPHERE_AREA, address, allocated_bytes, ctrl_c_after,
                      no_worker_left_running, thread_count_with_workers_parked,
                      trimmed_resident_kib)


@pytest.mark.parametrize("formula", ["1 + x^2 +", "x * (y", "foo(x)", "x y", "", "sin(x",
                                     "q + 1", "x ** 2"])
def test_bad_formula_is_a_value_error_with_the_commands_words(formula, command):
    with pytest.raises(isoweaver.FormulaError) as caught:
        isoweaver.mesh(formula)
    error = caught.value
    assert isinstance(error, ValueError)
    if formula:  # the command takes an empty --expr for none
        run = command("--expr", formula, check=False)
        assert run.returncode == 2
        assert run.stderr == "isoweaver: --expr: " + str(error) + "\n"
    assert error.formula == formula
    assert error.parser_message in str(error)
    if error.position >= 0:
        # The caret stands under the position.
        assert str(error).splitlines()[-1] == "  " + " " * min(error.position, len(formula)) + "^"


OUT_OF_RANGE = [
    ({"cubes": 9}, "cubes: 9 is outside the range 10 ... 10000 of N (cubes)"),
    ({"cubes": 10001}, "cubes: 10001 is outside the range 10 ... 10000 of N (cubes)"),
    ({"cubes": 10 ** 30}, "cubes: 1000000000000000000000000000000 is outside the range 10 ... 10000"),
    ({"bounds": 5}, "bounds: 5 is outside the range 10 ... 10000 of Bounds"),
    ({"bounds": 10001}, "bounds: 10001 is outside the range 10 ... 10000 of Bounds"),
    ({"threads": 0}, "threads: 0 is outside the range 1 ... 100 of Threads"),
    ({"threads": 101}, "threads: 101 is outside the range 1 ... 100 of Threads"),
    ({"angle_divisions": 0},
     "angle_divisions: 0 is outside the range 1 ... 180 of Number of angle divisions"),
    ({"angle_divisions": 181}, "angle_divisions: 181 is outside the range 1 ... 180"),
    ({"method": 4}, "method: 4 is outside the range 0 ... 3 of the work method"),
    ({"method": -1}, "method: -1 is outside the range 0 ... 3"),
    ({"seed": -1}, "seed: -1 is outside the range 0 ... 4294967295 of the start search's seed"),
    ({"seed": 2 ** 32}, "seed: 4294967296 is outside the range 0 ... 4294967295"),
    ({"method": "fast"},
     'method: unknown method "fast"; use 0 ... 3 or random, numeric, exhaustive, marching'),
    ({"area": (1, -1, 0, 1, 0, 1)}, "area: xmin 1 must be below xmax -1"),
    ({"area": (0, 1, 0, 1, 2, 2)}, "area: zmin 2 must be below zmax 2"),
    ({"area": (0, 1, float("nan"), 1, 0, 1)}, "area: the y bounds must be finite numbers"),
    ({"area": (0, 1, 0, 1, 0, float("inf"))}, "area: the z bounds must be finite numbers"),
    ({"area": (0, 1, 0, 1)}, "area: six numbers are needed"),
    ({"area": "-4 4 -4 4 -4 4"}, "area: six numbers are needed"),
]


@pytest.mark.parametrize("arguments,message", OUT_OF_RANGE)
def test_out_of_range_is_a_value_error_naming_the_field(arguments, message):
    with pytest.raises(ValueError) as caught:
        isoweaver.mesh("sphere", **arguments)
    assert str(caught.value).startswith(message)
    assert not isinstance(caught.value, isoweaver.FormulaError)


def test_the_ranges_ends_are_accepted():
    for arguments in ({"cubes": 10}, {"threads": 1}, {"threads": 100}, {"bounds": 10},
                      {"angle_divisions": 1}, {"angle_divisions": 180},
                      {"cubes": np.int64(12), "threads": np.int32(3)}):
        arguments = {"cubes": 20, "area": SPHERE_AREA, **arguments}
        assert len(isoweaver.mesh("sphere", **arguments).triangles) > 0


@pytest.mark.parametrize("arguments", [{"f": 2.5}, {"f": None}, {"f": b"x"}, {"f": True},
                                       {"f": "sphere", "cubes": 20.0},
                                       {"f": "sphere", "cubes": "20"},
                                       {"f": "sphere", "seed": 1.0},
                                       {"f": "sphere", "area": (0, 1, 0, 1, 0, "1")},
                                       {"f": "sphere", "progress": 5}])
def test_wrong_types_are_type_errors(arguments):
    with pytest.raises(TypeError):
        isoweaver.mesh(**arguments)


@pytest.mark.parametrize("f", [0, -16])
def test_an_address_must_be_positive(f):
    with pytest.raises(ValueError, match="is not the address of a compiled function"):
        isoweaver.mesh(f)


POSITIVE = {
    "formula": lambda clib: "1 + x^2 + y^2 + z^2",
    "c-address": lambda clib: address(clib.positive),
    "python": lambda clib: (lambda x, y, z: 1.0 + x * x),
}


@pytest.mark.parametrize("function", POSITIVE)
@pytest.mark.parametrize("method,reason", [(0, isoweaver.START_POINT_NOT_FOUND),
                                           (1, isoweaver.START_POINT_NOT_FOUND),
                                           (2, isoweaver.NO_DATA_GENERATED),
                                           (3, isoweaver.START_POINT_NOT_FOUND)])
def test_positive_everywhere_is_the_modules_error(method, reason, function, clib, command):
    with pytest.raises(isoweaver.MeshError) as caught:
        isoweaver.mesh(POSITIVE[function](clib), cubes=20, method=method)
    assert caught.value.reason == reason == str(caught.value)
    assert isinstance(caught.value, RuntimeError)
    run = command("--expr", "1 + x^2 + y^2 + z^2", "--cubes", 20, "--method", method, check=False)
    assert run.returncode == 1
    assert run.stderr.splitlines()[-1] == reason


class Boom(Exception):
    pass


def failing_after(calls, error=None):
    """A sphere that raises (a Boom, or error) at its call number calls."""
    count = {"calls": 0}

    def f(x, y, z):
        count["calls"] += 1
        if count["calls"] == calls:
            raise error if error is not None else Boom("call %d" % calls)
        return 4 - x * x - y * y - z * z

    return f, count


@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_an_exception_in_f_stops_the_run_and_is_raised(method):
    threads = thread_count_with_workers_parked()
    full = isoweaver.mesh(failing_after(0)[0], area=SPHERE_AREA, cubes=60, method=method,
                          threads=4)
    f, count = failing_after(3000)
    with pytest.raises(Boom, match="call 3000") as caught:
        isoweaver.mesh(f, area=SPHERE_AREA, cubes=60, method=method, threads=4)
    # The traceback leads into f.
    assert caught.traceback[-1].name == "f"
    # f is not called again once the error is kept: the run stops.
    calls = count["calls"]
    assert calls == 3000
    assert no_worker_left_running(threads)
    # The next run is whole.
    again = isoweaver.mesh(failing_after(0)[0], area=SPHERE_AREA, cubes=60, method=method,
                           threads=4)
    assert again.triangles.shape == full.triangles.shape


@pytest.mark.parametrize("value,name", [("1.0", "str"), (None, "NoneType"), ([1.0], "list"),
                                        (1j, "complex")])
def test_a_result_that_is_not_a_number_is_a_type_error(value, name):
    with pytest.raises(TypeError, match="f\\(x, y, z\\) must return a number, not " + name):
        isoweaver.mesh(lambda x, y, z: value, cubes=20, threads=3)


def test_numbers_of_other_types_are_taken():
    reference = isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=20, threads=1)
    for convert in (np.float64, np.float32, lambda v: int(v > 0) - int(v <= 0)):
        mesh = isoweaver.mesh(lambda x, y, z: convert(4 - x * x - y * y - z * z),
                              area=SPHERE_AREA, cubes=20, threads=1)
        assert len(mesh.triangles) > 0
    assert len(reference.triangles) > 0


def test_an_exception_in_progress_stops_the_run():
    threads = thread_count_with_workers_parked()
    calls = []

    def progress(percent, triangles, vertices):
        calls.append(percent)
        raise Boom("progress")

    with pytest.raises(Boom, match="progress"):
        isoweaver.mesh("sphere", cubes=400, threads=4, progress=progress)
    assert len(calls) == 1
    assert no_worker_left_running(threads)


def slow_sphere(x, y, z):
    return 4 - x * x - y * y - z * z


@pytest.mark.parametrize("f,method", [(slow_sphere, 0), (slow_sphere, 1), (slow_sphere, 2),
                                      (slow_sphere, 3), ("gyroid", 2), ("gyroid", 3)])
def test_ctrl_c_stops_a_long_run(f, method):
    threads = thread_count_with_workers_parked()
    start = time.monotonic()
    with ctrl_c_after(0.3), pytest.raises(KeyboardInterrupt):
        isoweaver.mesh(f, area=(-3.7, 3.7) * 3, cubes=3000 if method != 2 else 600,
                       bounds=10000, method=method, threads=4)
    assert time.monotonic() - start < 10
    assert no_worker_left_running(threads)


def test_many_short_runs_with_errors_and_stops_do_not_grow_memory(clib):
    def stop_at_first_report(percent, triangles, vertices):
        raise Boom("stop")

    def one_round(i):
        method = i % 4
        try:
            isoweaver.mesh(failing_after(500)[0], area=SPHERE_AREA, cubes=30, method=method,
                           threads=3)
        except Boom:
            pass
        try:
            isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=120, method=method, threads=3,
                           progress=stop_at_first_report)
        except Boom:
            pass
        try:  # Ctrl-C, as Python's handler marks it
            isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=120, method=method, threads=3,
                           progress=lambda *counts: _thread.interrupt_main())
        except KeyboardInterrupt:
            pass
        try:
            isoweaver.mesh(address(clib.positive), cubes=20, method=method)
        except isoweaver.MeshError:
            pass
        try:
            isoweaver.mesh("x +* y")
        except isoweaver.FormulaError:
            pass
        try:
            isoweaver.mesh("sphere", cubes=5)
        except ValueError:
            pass
        mesh = isoweaver.mesh("4 - x^2 - y^2 - z^2", area=SPHERE_AREA, cubes=20, method=method,
                              threads=3)
        mesh.quality()
        mesh.angle_histogram()
        del mesh

    # A leak shows in the bytes the allocator has handed out; the resident size,
    # once the allocator has given back its free pages, must not grow either.
    # One lost mesh store a round would be 200 x 480 KiB.
    threads = thread_count_with_workers_parked()
    for i in range(40):
        one_round(i)
    gc.collect()
    tracemalloc.start()
    before_traced = tracemalloc.get_traced_memory()[0]
    before_allocated = allocated_bytes()
    before = trimmed_resident_kib()
    for i in range(200):
        one_round(i)
    gc.collect()
    after_allocated = allocated_bytes()
    after = trimmed_resident_kib()
    after_traced = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    assert no_worker_left_running(threads)
    assert after_traced - before_traced < 64 * 1024, "Python objects kept by the runs"
    assert after_allocated - before_allocated < 1024 * 1024, \
        "allocations grew by %d bytes" % (after_allocated - before_allocated)
    # The C library keeps the stacks of ended threads for new ones (up to 40 MiB)
    # and Python its own arenas: the resident size may grow by those caches.
    assert after - before < 48 * 1024, "resident memory grew by %d KiB" % (after - before)


def test_a_run_from_inside_a_run_is_refused():
    def f(x, y, z):
        isoweaver.mesh("sphere", cubes=20)
        return 1.0

    with pytest.raises(RuntimeError, match="cannot be called from f or from progress"):
        isoweaver.mesh(f, cubes=20, threads=2)

    def progress(percent, triangles, vertices):
        isoweaver.mesh("sphere", cubes=20)

    with pytest.raises(RuntimeError, match="cannot be called from f or from progress"):
        isoweaver.mesh("sphere", cubes=20, progress=progress)
    # Not from progress either: the quality trace of another mesh.
    other = isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=20)
    with pytest.raises(RuntimeError, match="cannot be called"):
        isoweaver.mesh("sphere", cubes=20, progress=lambda *counts: other.quality())
    assert len(isoweaver.mesh("sphere", cubes=20).triangles) > 0


def test_runs_from_several_threads_take_turns():
    results, errors = [], []

    def run(f):
        try:
            results.append(len(isoweaver.mesh(f, area=SPHERE_AREA, cubes=30, threads=2).triangles))
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    functions = ["sphere", "4 - x^2 - y^2 - z^2", lambda x, y, z: 4 - x * x - y * y - z * z] * 3
    workers = [threading.Thread(target=run, args=(f,)) for f in functions]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert errors == []
    assert len(results) == len(functions) and len(set(results)) == 1


@pytest.mark.parametrize("area", [(-1e308, 1e308) * 3, (0, 1e-300) * 3, (-1e-320, 1e-320) * 3,
                                  (1e15, 1e15 + 1e3) * 3, (-4, 4, -4, 4, -1e300, 1e300)])
@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_extreme_areas_end_in_a_mesh_or_the_modules_error(area, method):
    try:
        mesh = isoweaver.mesh("sphere", area=area, cubes=10, method=method)
    except isoweaver.MeshError as e:
        assert e.reason in (isoweaver.START_POINT_NOT_FOUND, isoweaver.NO_DATA_GENERATED)
    else:
        assert mesh.triangles.max() < len(mesh.vertices)
