"""isoweaver.distributed on a LocalCluster of three worker processes (loopback
only): the arrays of a single-process method 2 run for any number of tasks, and
the faults (a killed worker, an exception in f, Ctrl-C, no scheduler)."""

import ctypes
import math
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import isoweaver
import isoweaver.distributed as idist
from conftest import SPHERE_AREA, SPHERE_FORMULA

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def corner(axis_min, cubes, index, extent=8.0):
    """The coordinate of corner plane `index` as the scan computes it."""
    return axis_min + index * (extent / cubes + 1e-10)


def plane_through_corners(cubes):
    x0, y0 = corner(-4.0, cubes, 7), corner(-4.0, cubes, 5)
    return lambda x, y, z: (x - x0) + 0.5 * (y - y0)


def nan_on_plane(cubes, index):
    x0 = corner(-4.0, cubes, index)
    return lambda x, y, z: math.nan if x == x0 else 9.0 - x * x - y * y - z * z


SURFACES = [
    ("sphere", lambda cubes: SPHERE_FORMULA),
    ("torus", lambda cubes: "torus"),
    ("gyroid", lambda cubes: "gyroid"),
    ("two spheres", lambda cubes: "max(1.44 - (x+1.5)^2 - y^2 - z^2, 1.44 - (x-1.5)^2 - y^2 - z^2)"),
    ("plane", plane_through_corners),
    # Slab 7 begins a range for 17 tasks on 20 cubes: NaN where two tasks meet.
    ("nan plane", lambda cubes: nan_on_plane(cubes, 7)),
]


def same_arrays(got, want):
    assert got.vertices.shape == want.vertices.shape
    assert got.triangles.shape == want.triangles.shape
    assert np.array_equal(got.vertices.view(np.uint64), want.vertices.view(np.uint64))
    assert np.array_equal(got.normals.view(np.uint64), want.normals.view(np.uint64))
    assert np.array_equal(got.triangles, want.triangles)


@pytest.mark.parametrize("name,make", SURFACES, ids=[s[0] for s in SURFACES])
def test_arrays_equal_one_process(client, name, make):
    for cubes in (20, 37):
        f = make(cubes)
        want = isoweaver.mesh(f, cubes=cubes, threads=1)
        assert want.triangles.shape[0] > 0
        for tasks in (1, 2, 5, 17):
            got = idist.mesh(client, f, cubes=cubes, tasks=tasks, threads=2)
            same_arrays(got, want)
    if name == "nan plane":
        assert (7, 8) in idist.slab_ranges(20, 17)


def test_parts_travel_as_raw_frames_read_at_any_address(monkeypatch):
    """A task's part leaves its worker as its arrays' bytes, marked not to be
    compressed, in frames of at most _FRAME_BYTES; at the caller the frames lie
    in one read buffer, at offsets of their own (here all odd), and the merge
    of parts made from them gives one process's arrays."""
    from distributed.protocol import deserialize

    monkeypatch.setattr(idist, "_FRAME_BYTES", 1000)
    area, cubes = (-4, 4) * 3, 24
    merge = isoweaver._SlabMerge("gyroid", area, cubes, 2, False)
    for first, end in idist.slab_ranges(cubes, 3):
        shipped = idist._scan_task("gyroid", area, cubes, first, end, 2)
        assert set(shipped.header["compression"]) == {False}
        assert max(len(frame) for frame in shipped.frames) <= 1000
        read = memoryview(bytearray(1 + sum(len(frame) for frame in shipped.frames)))
        frames, at = [], 1
        for frame in shipped.frames:
            read[at:at + len(frame)] = frame
            frames.append(read[at:at + len(frame)])
            at += len(frame)
        part = deserialize(shipped.header, frames)
        assert not part.arrays["vertices"].flags.aligned
        assert np.shares_memory(part.arrays["vertices"], np.frombuffer(read, np.uint8))
        merge.add(part.arrays)
    same_arrays(merge.mesh(0), isoweaver.mesh("gyroid", cubes=cubes, threads=1))
    with pytest.raises(ValueError, match="taken"):
        merge.mesh(0)


def numpy_gyroid(x, y, z):
    return np.sin(2 * x) * np.cos(2 * y) + np.sin(2 * y) * np.cos(2 * z) + \
        np.sin(2 * z) * np.cos(2 * x)


def numpy_two_spheres(x, y, z):
    return np.maximum(0.5 - (x - 0.8) ** 2 - y * y - z * z, 0.5 - (x + 0.8) ** 2 - y * y - z * z)


def one_point(f):
    return lambda x, y, z: float(f(np.array([x]), np.array([y]), np.array([z]))[0])


@pytest.mark.parametrize("f", [numpy_gyroid, numpy_two_spheres])
def test_vectorized_f_gives_the_one_point_run(client, f, tmp_path):
    area = (-2.0, 2.0) * 3
    for cubes in (24, 41):
        want = isoweaver.mesh(one_point(f), area=area, cubes=cubes, threads=1)
        assert want.triangles.shape[0] > 0
        for tasks in (1, 2, 5, 17):
            got = idist.mesh(client, f, area=area, cubes=cubes, tasks=tasks, vectorized=True)
            same_arrays(got, want)
            assert got.report()[2].endswith("(vectorized)")
        got = idist.mesh(None, f, area=area, cubes=cubes, tasks=3, threads=3, vectorized=True)
        same_arrays(got, want)
        out = tmp_path / "vectorized.ply"
        idist.mesh(client, f, area=area, cubes=cubes, tasks=5, vectorized=True, out=out)
        want.write(tmp_path / "want.ply")
        assert out.read_bytes() == (tmp_path / "want.ply").read_bytes()
    with pytest.raises(TypeError, match="vectorized=True needs a Python callable"):
        idist.mesh(client, "gyroid", cubes=20, vectorized=True)


def test_compiled_function_by_library_and_symbol(client, clib):
    library = idist.Library(os.environ["IW_PYTHON_TEST_LIBRARY"], "sphere")
    want = isoweaver.mesh(SPHERE_FORMULA, area=SPHERE_AREA, cubes=40)
    got = idist.mesh(client, library, area=SPHERE_AREA, cubes=40, tasks=5)
    same_arrays(got, want)
    address = ctypes.cast(library.ctypes, ctypes.c_void_p).value
    assert got.report()[2] == "Function:\t compiled function at 0x%x" % address
    assert got.quality().surface_area == pytest.approx(want.quality().surface_area)
    with pytest.raises(TypeError, match="Library"):
        idist.mesh(client, 12345, cubes=20)


def test_killed_worker_costs_a_rerun(client, tmp_path):
    """The worker that runs the range of slab 1 kills itself once while it runs."""
    marker = tmp_path / "killed"

    def slow_sphere(x, y, z, marker=str(marker)):
        if not os.path.exists(marker):
            with open(marker, "w") as out:
                out.write(str(os.getpid()))
            time.sleep(0.5)
        return 9.0 - x * x - y * y - z * z

    want = isoweaver.mesh("9 - x^2 - y^2 - z^2", cubes=24, threads=1)
    pids = set(client.run(os.getpid).values())

    killed = []

    def kill_when_marked():
        deadline = time.monotonic() + 60
        while (not marker.exists() or marker.stat().st_size == 0) and time.monotonic() < deadline:
            time.sleep(0.01)
        pid = int(marker.read_text()) if marker.exists() else None
        if pid in pids:  # only a worker this test's cluster started
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)

    import threading

    killer = threading.Thread(target=kill_when_marked)
    killer.start()
    got = idist.mesh(client, slow_sphere, cubes=24, tasks=3)
    killer.join()
    assert len(killed) == 1
    same_arrays(got, want)
    client.wait_for_workers(3)


def test_exception_in_f_is_raised_once_and_tasks_end(client):
    def failing(x, y, z):
        if x > 1.0:
            raise ValueError("f fails at x > 1")
        return 9.0 - x * x - y * y - z * z

    with pytest.raises(ValueError, match="f fails at x > 1"):
        idist.mesh(client, failing, cubes=30, tasks=5)
    deadline = time.monotonic() + 30
    while any(client.processing().values()):
        assert time.monotonic() < deadline
        time.sleep(0.05)


def test_unreachable_scheduler_names_its_address():
    with pytest.raises(ConnectionError, match="tcp://127.0.0.1:9"):
        idist.mesh("tcp://127.0.0.1:9", "sphere", cubes=20, timeout=2)


def test_ctrl_c_cancels_the_tasks(tmp_path):
    """Ctrl-C (SIGINT) to a caller whose tasks run: KeyboardInterrupt, and no task
    left in work on its cluster."""
    marker = tmp_path / "started"
    script = tmp_path / "caller.py"
    script.write_text(textwrap.dedent(f"""
        import os, time
        import distributed
        import isoweaver.distributed as idist

        def slow(x, y, z, marker={str(marker)!r}):
            open(marker, "a").close()
            time.sleep(0.001)
            return 9.0 - x * x - y * y - z * z

        if __name__ == "__main__":
            cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1,
                                               host="127.0.0.1", dashboard_address=None)
            client = distributed.Client(cluster)
            try:
                idist.mesh(client, slow, cubes=40, tasks=6)
                print("finished")
            except KeyboardInterrupt:
                deadline = time.monotonic() + 30
                while any(client.processing().values()) and time.monotonic() < deadline:
                    time.sleep(0.05)
                print("interrupted", sum(map(len, client.processing().values())))
            client.close()
            cluster.close()
        """))
    caller = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while not marker.exists():
            assert time.monotonic() < deadline and caller.poll() is None
            time.sleep(0.02)
        caller.send_signal(signal.SIGINT)
        out, err = caller.communicate(timeout=120)
    finally:
        if caller.poll() is None:
            caller.kill()
            caller.wait()
    assert out.split() == ["interrupted", "0"], err


@pytest.mark.parametrize("extension", ["ply", "stl"])
def test_streamed_file_equals_mesh_write(client, tmp_path, extension):
    for f, module_order in (("gyroid", False), ("torus", True), (nan_on_plane(20, 7), False)):
        want = isoweaver.mesh(f, cubes=20, threads=1, module_order=module_order)
        want.write(tmp_path / f"want.{extension}")
        expected = (tmp_path / f"want.{extension}").read_bytes()
        for on, tasks in ((None, None), (None, 5), (client, 5), (client, 17)):
            out = tmp_path / f"streamed.{extension}"
            result = idist.mesh(on, f, cubes=20, tasks=tasks, module_order=module_order,
                                out=out)
            assert out.read_bytes() == expected
            assert (result.vertex_count, result.triangle_count) == (
                want.vertices.shape[0], want.triangles.shape[0])
            out.unlink()
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"want.{extension}"]


def test_face_pairs_across_ranges_mended_as_in_one_process(client, tmp_path):
    """The gyroid in -3.7 ... 3.7 at 160 cubes has cubes that fan one triangle
    into the face they share, two of them across the plane x = 20, where the
    second of 8 ranges begins: the arrays and files are still one process's."""
    area = (-3.7, 3.7) * 3
    assert idist.slab_ranges(160, 8)[1][0] == 20
    want = isoweaver.mesh("gyroid", area=area, cubes=160, threads=1)
    for on, tasks in ((None, 8), (client, 1), (client, 2), (client, 5), (client, 8),
                      (client, 17)):
        same_arrays(idist.mesh(on, "gyroid", area=area, cubes=160, tasks=tasks, threads=2), want)
    for extension in ("ply", "stl"):
        want.write(tmp_path / f"want.{extension}")
        expected = (tmp_path / f"want.{extension}").read_bytes()
        for on in (None, client):
            out = tmp_path / f"streamed.{extension}"
            idist.mesh(on, "gyroid", area=area, cubes=160, tasks=8, out=out)
            assert out.read_bytes() == expected
            out.unlink()


def test_stopped_stream_leaves_no_file(client, tmp_path):
    def failing(x, y, z):
        if x > 1.0:
            raise ValueError("f fails at x > 1")
        return 9.0 - x * x - y * y - z * z

    for on in (None, client):
        out = tmp_path / "mesh.ply"
        with pytest.raises(ValueError, match="f fails"):
            idist.mesh(on, failing, cubes=30, tasks=5, out=out)
        assert list(tmp_path.iterdir()) == []
    with pytest.raises(isoweaver.MeshError) as empty:
        idist.mesh(None, "1 + x^2", cubes=20, out=tmp_path / "empty.stl")
    assert empty.value.reason == isoweaver.NO_DATA_GENERATED
    with pytest.raises(OSError, match="ply or .stl"):
        idist.mesh(None, "sphere", cubes=20, out=tmp_path / "mesh.obj")
    assert list(tmp_path.iterdir()) == []


def test_worker_out_of_memory_is_a_clear_error():
    """A task whose worker passes its memory limit each time it runs: WorkerLost,
    not a hang (a cluster of its own, whose workers the nanny restarts)."""
    import dask

    def hungry(x, y, z):
        hungry.ballast = getattr(hungry, "ballast", []) + [b"x" * (256 << 20)]
        time.sleep(0.5)
        return 9.0 - x * x - y * y - z * z

    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      memory_limit="400MB", host="127.0.0.1",
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            started = time.monotonic()
            with pytest.raises(idist.WorkerLost, match="out of memory"):
                idist.mesh(client, hungry, cubes=20, tasks=2)
            assert time.monotonic() - started < 120
