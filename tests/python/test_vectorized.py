"""A vectorised f (mesh(f, vectorized=True)): called on arrays of many points,
it gives the mesh of the same f called one point at a time, bit for bit; its
errors and Ctrl-C end the run as those of a plain callable do."""

import time

import numpy as np
import pytest

import isoweaver
from conftest import ctrl_c_after, no_worker_left_running, thread_count_with_workers_parked

AREA = (-2.0, 2.0) * 3
CUBES = 36


def corner(i):
    """The x of corner plane i of the grid over AREA, as the module computes it."""
    s = (AREA[1] - AREA[0]) / CUBES + 1e-10
    return AREA[0] + i * s


def sphere(x, y, z):
    return 1.7 - x * x - y * y - z * z


def torus(x, y, z):
    q = np.sqrt(x * x + y * y) - 1.2
    return 0.25 - q * q - z * z


def gyroid(x, y, z):
    return np.sin(2 * x) * np.cos(2 * y) + np.sin(2 * y) * np.cos(2 * z) + \
        np.sin(2 * z) * np.cos(2 * x)


def two_spheres(x, y, z):
    a = 0.5 - (x - 0.8) ** 2 - y * y - z * z
    b = 0.5 - (x + 0.8) ** 2 - y * y - z * z
    return np.maximum(a, b)


PLANE_X = corner(20)


def grid_plane(x, y, z):
    # Exactly 0 on the corners of plane 20, and on the corners where y = x.
    return (x - PLANE_X) * (y - x + 0.3)


NAN_PLANES = (corner(12), corner(13), corner(25))


def nan_planes(x, y, z):
    value = sphere(x, y, z)
    for p in NAN_PLANES:
        value = np.where(x == p, np.nan, value)
    return value


SURFACES = {"sphere": sphere, "torus": torus, "gyroid": gyroid, "two spheres": two_spheres,
            "plane through corners": grid_plane, "NaN on planes": nan_planes}


def one_point(f):
    """f called one point at a time, on arrays of one point (on Python floats
    (x - 0.8) ** 2 would be pow(), not numpy's square: another f)."""
    return lambda x, y, z: float(f(np.array([x]), np.array([y]), np.array([z]))[0])


def same_arrays(a, b):
    for name in ("vertices", "normals", "triangles"):
        assert getattr(a, name).tobytes() == getattr(b, name).tobytes(), name


@pytest.mark.parametrize("method", [0, 1, 2, 3])
@pytest.mark.parametrize("surface", SURFACES)
def test_vectorised_and_one_point_at_a_time_give_the_same_mesh(surface, method):
    f = SURFACES[surface]
    arguments = {"area": AREA, "cubes": CUBES, "method": method, "seed": 7, "bounds": 12}
    try:
        reference = isoweaver.mesh(one_point(f), threads=1, **arguments)
    except isoweaver.MeshError as error:  # the start search may find nothing: so must both
        with pytest.raises(isoweaver.MeshError, match=error.reason):
            isoweaver.mesh(f, vectorized=True, **arguments)
        return
    assert len(reference.triangles) > 0
    for threads in ([1, 4] if method == 2 else [1]):
        mesh = isoweaver.mesh(f, vectorized=True, threads=threads, **arguments)
        same_arrays(mesh, reference)
        assert mesh.report()[2] .endswith("(vectorized)")
    if method in (0, 1):
        # Two workers or more: the order of the cubes alone, batched; the whole
        # surface but the gyroid's, which fills the area.
        arguments["bounds"] = 22 if surface == "gyroid" else None
        parallel = isoweaver.mesh(one_point(f), threads=2, **arguments)
        for threads in (2, 5, None):
            sizes = []

            def counted(x, y, z):
                sizes.append(len(x))
                return f(x, y, z)

            same_arrays(isoweaver.mesh(counted, vectorized=True, threads=threads, **arguments),
                        parallel)
            # The continuation's calls take many points each.
            batched = [n for n in sizes if n > 1]
            assert sum(batched) > 20 * len(batched)


def test_the_plane_through_corners_has_exact_zeros_and_nan_planes_leave_holes():
    # The fixtures do what their names say: zeros on grid corners, NaN planes
    # that the scan sees (the meshes differ from the plain sphere's).
    xs = np.array([corner(i) for i in range(CUBES + 1)])
    assert np.count_nonzero(grid_plane(xs, xs * 0 + 1, xs * 0)) == len(xs) - 1
    plain = isoweaver.mesh(sphere, area=AREA, cubes=CUBES, vectorized=True)
    holed = isoweaver.mesh(nan_planes, area=AREA, cubes=CUBES, vectorized=True)
    assert len(plain.triangles) != len(holed.triangles)


def test_the_quality_trace_is_that_of_one_point_at_a_time_in_few_calls():
    calls = []

    def f(x, y, z):
        calls.append(len(x))
        return torus(x, y, z)

    for method in (2, 3):
        reference = isoweaver.mesh(one_point(torus), area=AREA, cubes=CUBES, method=method,
                                   threads=1)
        mesh = isoweaver.mesh(f, area=AREA, cubes=CUBES, method=method, vectorized=True)
        del calls[:]
        assert mesh.quality() == reference.quality()
        assert mesh.report(quality=True)[-4:] == reference.report(quality=True)[-4:]
        # One call per trace: every vertex at once.
        assert calls == [len(mesh.vertices)] * 2


def gyroid_in_ball(x, y, z):
    return np.minimum(gyroid(x, y, z), 9.0 - x * x - y * y - z * z)


@pytest.mark.parametrize("method", [1, 2])
def test_a_larger_grid_on_all_workers_is_the_same_mesh(method):
    arguments = {"area": (-3.2, 3.2) * 3, "cubes": 90, "method": method, "seed": 3}
    # Method 1 on several workers: one order for every count of two or more.
    reference = isoweaver.mesh(one_point(gyroid_in_ball), threads=1 if method == 2 else 2,
                               **arguments)
    assert len(reference.triangles) > 100000
    for threads in (None, 3, 15):
        same_arrays(isoweaver.mesh(gyroid_in_ball, vectorized=True, threads=threads,
                                   **arguments), reference)


def test_f_gets_float64_arrays_of_one_shape_and_a_list_result_is_taken():
    shapes = []

    def f(x, y, z):
        assert x.dtype == y.dtype == z.dtype == np.float64
        assert x.shape == y.shape == z.shape and x.ndim == 1
        shapes.append(x.shape[0])
        return [float(v) for v in sphere(x, y, z)]

    mesh = isoweaver.mesh(f, area=AREA, cubes=CUBES, vectorized=True, threads=1)
    same_arrays(mesh, isoweaver.mesh(sphere, area=AREA, cubes=CUBES, vectorized=True))
    # Corner planes (the grid has CUBES corners a side), and batches of
    # bisection steps.
    assert max(shapes) == CUBES ** 2
    assert len(shapes) < 20 * CUBES


class Boom(Exception):
    pass


@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_an_exception_on_the_third_call_is_raised_once_and_f_is_not_called_again(method):
    threads = thread_count_with_workers_parked()
    calls = []

    def f(x, y, z):
        calls.append(len(x))
        if len(calls) == 3:
            raise Boom("third call")
        return sphere(x, y, z)

    with pytest.raises(Boom, match="third call") as caught:
        isoweaver.mesh(f, area=AREA, cubes=CUBES, method=method, threads=4, vectorized=True)
    assert caught.traceback[-1].name == "f"
    assert len(calls) == 3
    assert no_worker_left_running(threads)
    # The next run is whole.
    assert len(isoweaver.mesh(sphere, area=AREA, cubes=CUBES, method=method,
                              vectorized=True).triangles) > 0


@pytest.mark.parametrize("method", [0, 1])
def test_an_exception_in_a_batch_of_the_continuation_is_raised_once(method):
    threads = thread_count_with_workers_parked()
    batches = []
    after = []

    def f(x, y, z):
        if batches and batches[-1] == "raised":
            after.append(len(x))
        if len(x) > 1:
            batches.append(len(x))
            if len(batches) == 3:
                batches.append("raised")
                raise Boom("third batch")
        return sphere(x, y, z)

    with pytest.raises(Boom, match="third batch") as caught:
        isoweaver.mesh(f, area=AREA, cubes=CUBES, method=method, seed=7, threads=4,
                       vectorized=True)
    assert caught.traceback[-1].name == "f"
    assert after == [], "f was called after it raised"
    assert no_worker_left_running(threads)


WRONG = [
    (lambda x, y, z: 1.0, r"returned float of shape \(\); the shape of x, y and z, \(\d+,\)"),
    (lambda x, y, z: np.float64(1.0), r"returned numpy.float64 of shape \(\)"),
    (lambda x, y, z: sphere(x, y, z)[:-1], r"returned numpy.ndarray of shape \((\d+),\)"),
    (lambda x, y, z: np.stack([x, y]), r"returned numpy.ndarray of shape \(2, \d+\)"),
    (lambda x, y, z: list(sphere(x, y, z)) + [1.0], r"returned list of shape \(\d+,\)"),
    (lambda x, y, z: None, r"must return an array of numbers .*, not NoneType"),
    (lambda x, y, z: "1.0", r"must return an array of numbers .*, not str"),
    (lambda x, y, z: [str(v) for v in x], r"must return an array of numbers .*, not list"),
    (lambda x, y, z: x + 1j, r"must return an array of numbers .*, not numpy.ndarray"),
]


@pytest.mark.parametrize("method", [0, 1, 2, 3])
@pytest.mark.parametrize("f,message", WRONG)
def test_a_result_of_the_wrong_shape_or_type_is_a_type_error_naming_it(f, message, method):
    wrong = f
    if method in (0, 1):
        # Right in the start search (one point), wrong in the continuation's batches.
        def wrong(x, y, z):
            return sphere(x, y, z) if len(x) == 1 else f(x, y, z)
    with pytest.raises(TypeError, match=message) as caught:
        isoweaver.mesh(wrong, area=AREA, cubes=CUBES, method=method, vectorized=True,
                       threads=3, seed=7)
    if method in (0, 1):
        assert "(1,)" not in str(caught.value)


@pytest.mark.parametrize("f", ["sphere", "4 - x^2", 12345, None])
def test_vectorized_needs_a_python_callable(f):
    with pytest.raises(TypeError, match="vectorized=True needs a Python callable"):
        isoweaver.mesh(f, vectorized=True)


def slow_gyroid(x, y, z):
    time.sleep(0.0001)
    return gyroid(x, y, z)


@pytest.mark.parametrize("method", [0, 1, 2])
def test_ctrl_c_stops_a_long_vectorised_run(method):
    threads = thread_count_with_workers_parked()
    start = time.monotonic()
    with ctrl_c_after(0.3), pytest.raises(KeyboardInterrupt):
        isoweaver.mesh(slow_gyroid, area=(-40, 40) * 3, cubes=900 if method == 2 else 3000,
                       bounds=10000, method=method, vectorized=True, threads=4)
    assert time.monotonic() - start < 10
    assert no_worker_left_running(threads)
