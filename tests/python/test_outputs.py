"""The mesh's files, quality trace, angle histogram, report and progress."""

import pathlib
import sys
import threading

import numpy as np
import pytest

import isoweaver
from conftest import SPHERE_AREA
from mesh_files import read_obj, read_off, read_ply, read_stl, read_tri, signed_volume

COMMON = ("--surface", "sphere", "--cubes", 40, "--threads", 1, "--area", *SPHERE_AREA)


def sphere_mesh(method, **arguments):
    return isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=40, method=method, threads=1,
                          **arguments)


@pytest.mark.parametrize("module_order", [False, True])
@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_every_format_reads_back(method, module_order, tmp_path):
    mesh = sphere_mesh(method, module_order=module_order)
    v, n, t = mesh.vertices, mesh.normals, mesh.triangles
    for name in ("m.tri", "m.obj", "m.ply", "m.stl", "m.off"):
        mesh.write(tmp_path / name)

    triangles, positions, normals = read_tri(tmp_path / "m.tri")
    as_made = t if mesh.module_order else t[:, [0, 2, 1]]
    assert np.array_equal(triangles, as_made)  # .tri: always the module's order
    assert np.abs(positions - v).max() <= 5e-7 and np.abs(normals - n).max() <= 5e-7

    triangles, positions, normals = read_obj(tmp_path / "m.obj")
    assert np.array_equal(triangles, t)
    assert np.array_equal(positions, v) and np.array_equal(normals, n)  # shortest round trip

    triangles, positions, normals = read_ply(tmp_path / "m.ply")
    assert np.array_equal(triangles, t)
    assert np.allclose(positions, v, atol=1e-6) and np.allclose(normals, n, atol=1e-6)

    triangles, positions = read_off(tmp_path / "m.off")
    assert np.array_equal(triangles, t)
    assert np.allclose(positions, v, atol=1e-6)

    corners, facet_normals = read_stl(tmp_path / "m.stl")
    assert np.allclose(corners, v[t], atol=1e-6)
    # Facet normals follow the written order: outward by default.
    outward = np.einsum("ij,ij->i", facet_normals, corners[:, 0]) > 0
    assert outward.all() if not mesh.module_order or method == 3 else not outward.any()
    volume = signed_volume(t, v)
    assert (volume > 0) == (not module_order or method == 3)


@pytest.mark.parametrize("method", [2, 3])
@pytest.mark.parametrize("order", [(), ("--module-order",)])
def test_files_equal_the_commands(method, order, command, tmp_path):
    names = ["c.tri", "c.obj", "c.ply", "c.stl", "c.off"]
    outputs = [a for name in names for a in ("-o", tmp_path / name)]
    command(*COMMON, "--method", method, *outputs, *order, "--histogram", tmp_path / "c.hist",
            "--angle-divisions", 36, "--report", tmp_path / "c.rsl", "--quality")
    mesh = isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=40, method=method, threads=1,
                          angle_divisions=36, module_order=bool(order))
    for name in names:
        ours = tmp_path / ("p" + name[1:])
        mesh.write(str(ours) if name.endswith(".obj") else ours)  # str or a path
        assert ours.read_bytes() == (tmp_path / name).read_bytes(), name
    mesh.write_histogram(tmp_path / "p.hist")
    assert (tmp_path / "p.hist").read_bytes() == (tmp_path / "c.hist").read_bytes()
    mesh.write_report(tmp_path / "p.rsl", quality=True)
    ours, theirs = ((tmp_path / n).read_text().splitlines() for n in ("p.rsl", "c.rsl"))
    assert len(ours) == len(theirs) == 13
    assert ours[:2] + ours[3:8] + ours[9:] == theirs[:2] + theirs[3:8] + theirs[9:]


def test_write_refuses_unknown_formats_and_reports_failures(tmp_path):
    mesh = sphere_mesh(2)
    with pytest.raises(ValueError, match="unknown format"):
        mesh.write(tmp_path / "m.xyz")
    with pytest.raises(OSError, match="not written"):
        mesh.write(tmp_path / "missing" / "m.obj")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_quality_equals_the_commands_lines(method, command):
    run = command(*COMMON, "--method", method, "--quality")
    lines = run.stdout.splitlines()[-4:]
    mesh = sphere_mesh(method)
    assert mesh.report(quality=True)[-4:] == lines
    quality = mesh.quality()
    assert isinstance(quality, isoweaver.Quality)
    for value, line in zip(quality, lines):
        assert value == pytest.approx(float(line.split("\t ")[1]), rel=1e-6)
    assert quality.average_deviation == pytest.approx(quality.total_deviation / len(mesh.vertices))
    assert quality.surface_area == pytest.approx(4 * np.pi * 4, rel=0.01)


def test_quality_evaluates_the_meshs_own_function():
    # Another run with another formula in between: each mesh keeps its f.
    first = isoweaver.mesh("4 - x^2 - y^2 - z^2", area=SPHERE_AREA, cubes=30, threads=1)
    calls = []
    second = isoweaver.mesh(lambda x, y, z: calls.append(1) or 1 - x * x - y * y - z * z,
                            area=SPHERE_AREA, cubes=30, threads=1)
    isoweaver.mesh("9 - x^2 - y^2 - z^2", cubes=30, threads=1)
    # The meshers stop at |f| <= 1e-5; the third formula would give about 5 a vertex.
    assert first.quality().total_deviation < 1e-5 * len(first.vertices)
    before = len(calls)
    assert second.quality().total_deviation < 1e-5 * len(second.vertices)
    assert len(calls) - before == len(second.vertices)


@pytest.mark.parametrize("method", [0, 2, 3])
def test_histogram_counts_every_angle(method):
    mesh = isoweaver.mesh("torus", cubes=40, method=method, angle_divisions=36)
    default = mesh.angle_histogram()
    assert default.dtype == np.int32 and len(default) == 36
    for divisions in (1, 18, 180):
        counts = mesh.angle_histogram(divisions)
        assert len(counts) == divisions
        assert counts.sum() == 3 * len(mesh.triangles)
    assert mesh.angle_histogram(1)[0] == 3 * len(mesh.triangles)
    for divisions in (0, 181):
        with pytest.raises(ValueError, match="divisions: %d is outside the range 1 ... 180"
                           % divisions):
            mesh.angle_histogram(divisions)


@pytest.mark.parametrize("method", [2, 3])
def test_arrays_are_the_callers_and_the_methods_use_the_mesh_as_made(method, tmp_path):
    mesh = sphere_mesh(method)
    arrays = mesh.vertices, mesh.normals, mesh.triangles
    for array, dtype in zip(arrays, (np.float64, np.float64, np.int32)):
        assert type(array) is np.ndarray and array.dtype == dtype and array.shape[1] == 3
        assert array.flags.c_contiguous and array.flags.writeable and array.flags.owndata
    assert all(a is b for a, b in zip(arrays, (mesh.vertices, mesh.normals, mesh.triangles)))
    assert not np.shares_memory(mesh.vertices, mesh.normals)
    kept = [a.copy() for a in arrays]
    mesh.write(tmp_path / "before.obj")
    mesh.write(tmp_path / "before.tri")
    before = mesh.quality(), mesh.angle_histogram(36), mesh.report(quality=True)

    vertices, normals, triangles = arrays
    vertices *= 2
    normals[:] = 0
    triangles[:] = triangles[:, ::-1]
    triangles[0] = (0, 0, 0)
    mesh.write(tmp_path / "after.obj")
    mesh.write(tmp_path / "after.tri")
    after = mesh.quality(), mesh.angle_histogram(36), mesh.report(quality=True)
    for name in ("obj", "tri"):
        assert (tmp_path / ("after." + name)).read_bytes() == \
            (tmp_path / ("before." + name)).read_bytes()
    assert after[0] == before[0] and np.array_equal(after[1], before[1])
    assert after[2] == before[2]
    # The changes stay in the arrays, which outlive the mesh.
    assert mesh.vertices is vertices and np.array_equal(mesh.vertices, 2 * kept[0])
    del mesh, arrays
    assert np.array_equal(vertices, 2 * kept[0]) and not normals.any()
    assert np.array_equal(triangles[1:], kept[2][1:, ::-1])


@pytest.mark.parametrize("method", [0, 2, 3])
def test_progress_is_called_on_the_calling_thread(method):
    calls = []
    caller = threading.get_ident()

    def progress(percent, triangles, vertices):
        calls.append((percent, triangles, vertices, threading.get_ident()))

    mesh = isoweaver.mesh("torus", area=(-3, 3, -3, 3, -1, 1), cubes=120, method=method,
                          threads=4, progress=progress)
    assert calls and all(c[3] == caller for c in calls)
    assert calls[-1][1:3] == (len(mesh.triangles), len(mesh.vertices))
    counts = [c[1] for c in calls]
    assert counts == sorted(counts)
    if method == 2:
        percents = [c[0] for c in calls]
        assert percents == sorted(percents) and percents[-1] == 100
    else:
        assert all(c[0] is None for c in calls)


def test_progress_true_shows_a_bar(capfd, monkeypatch):
    pytest.importorskip("tqdm")
    isoweaver.mesh("sphere", cubes=60, progress=True)
    err = capfd.readouterr().err
    assert "isoweaver: 100%" in err and "triangles" in err
    # Without tqdm: the command's progress line.
    monkeypatch.setitem(sys.modules, "tqdm", None)
    mesh = isoweaver.mesh("sphere", cubes=60, progress=True)
    err = capfd.readouterr().err
    line = "[{}] 100%  triangles {}  vertices {}".format("#" * 30, len(mesh.triangles),
                                                           len(mesh.vertices))
    assert line in err
    assert err.endswith("\n")
