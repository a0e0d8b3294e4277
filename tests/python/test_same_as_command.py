"""mesh() gives the command's mesh: every method on the sphere through a
formula, a catalog name, a compiled C function and a Python callable."""

import numpy as np
import pytest

import isoweaver
from conftest import SPHERE_AREA, SPHERE_FORMULA, address
from mesh_files import canonical, is_closed_and_consistent, read_tri, signed_volume

SIX_VOLUMES = 6 * 4.0 / 3.0 * np.pi * 8  # six times the volume of the sphere of radius 2


def python_sphere(x, y, z):
    return 4 - x * x - y * y - z * z


class CtypesCarrier:
    """Carries its compiled function as .ctypes, as a numba cfunc does; mesh()
    takes that, never the Python call."""

    def __init__(self, cfunc):
        self.ctypes = cfunc

    def __call__(self, x, y, z):
        raise AssertionError("called through Python")


FUNCTIONS = {
    "formula": lambda clib: SPHERE_FORMULA,
    "catalog": lambda clib: "sphere",
    "c-address": lambda clib: address(clib.sphere),
    "ctypes": lambda clib: clib.sphere,
    "ctypes-carrier": lambda clib: CtypesCarrier(clib.sphere),
    "python": lambda clib: python_sphere,
}

# One worker writes its stores in one order every run (the continuation's
# start search with the seed SEED); several workers append in turn, so those
# runs are compared whatever the order.
CASES = [(0, 1), (1, 1), (2, 1), (2, 4), (3, 1)]
SEED = 7


@pytest.fixture(scope="module")
def command_meshes(command, tmp_path_factory):
    meshes = {}
    for method, threads in CASES:
        folder = tmp_path_factory.mktemp("m%d-%d" % (method, threads))
        run = command("--surface", "sphere", "--method", method, "--threads", threads,
                      "--cubes", 40, "--area", *SPHERE_AREA, "--seed", SEED, "-o", folder / "s.tri",
                      "-o", folder / "s.obj", "--module-order", "--quality")
        meshes[method, threads] = (folder / "s.tri", run.stdout.splitlines())
    return meshes


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("method,threads", CASES)
def test_same_mesh_as_the_command(method, threads, function, clib, command_meshes, tmp_path):
    tri_path, report = command_meshes[method, threads]
    expected = read_tri(tri_path)
    f = FUNCTIONS[function](clib)
    mesh = isoweaver.mesh(f, area=SPHERE_AREA, cubes=40, method=method, threads=threads,
                          seed=SEED)
    as_made = isoweaver.mesh(f, area=SPHERE_AREA, cubes=40, method=method, threads=threads,
                             module_order=True, seed=SEED)

    assert mesh.vertices.dtype == np.float64 and mesh.vertices.shape == expected[1].shape
    assert mesh.normals.dtype == np.float64 and mesh.normals.shape == expected[2].shape
    assert mesh.triangles.dtype == np.int32 and mesh.triangles.shape == expected[0].shape
    assert mesh.method == method

    # The module's order is the command's .tri; the default reverses the cube
    # methods' triangles and keeps marching triangles'.
    outward = as_made.triangles if method == 3 else as_made.triangles[:, [0, 2, 1]]
    repeatable = threads == 1
    if repeatable:
        assert np.array_equal(mesh.triangles, outward)
    else:
        assert canonical(mesh.triangles, mesh.vertices, mesh.normals) == \
            canonical(outward, as_made.vertices, as_made.normals)
    ours = tmp_path / "ours.tri"
    as_made.write(ours)
    if repeatable:
        assert ours.read_text() == tri_path.read_text()
        assert np.array_equal(as_made.triangles, expected[0])
        assert np.abs(as_made.vertices - expected[1]).max() <= 5e-7
        assert np.abs(as_made.normals - expected[2]).max() <= 5e-7
    assert canonical(*read_tri(ours)) == canonical(*expected)

    # The report as the command prints it: only the function line and the time
    # differ (the command names the catalog surface); methods 0 and 1 name the
    # seed after the threads.
    lines = as_made.report(quality=True)
    seeded = method in (0, 1)
    assert len(lines) == len(report) == (14 if seeded else 13)
    time = 9 if seeded else 8
    differ = {2, time}
    assert [l for i, l in enumerate(lines) if i not in differ] == \
        [l for i, l in enumerate(report) if i not in differ]
    assert lines[time].startswith("Time [ms]:\t ")
    assert as_made.seed == (SEED if seeded else None)
    if seeded:
        assert lines[6] == "Seed:\t %d" % SEED


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("method", [0, 1, 2, 3])
def test_closed_and_outward_by_default(method, function, clib):
    mesh = isoweaver.mesh(FUNCTIONS[function](clib), area=SPHERE_AREA, cubes=30, method=method,
                          threads=3)
    assert is_closed_and_consistent(mesh.triangles)
    assert signed_volume(mesh.triangles, mesh.vertices) == pytest.approx(SIX_VOLUMES, rel=0.05)
    # The normals point out of the sphere, the way the triangles face.
    assert (np.einsum("ij,ij->i", mesh.vertices, mesh.normals) > 0).all()
    assert np.allclose(np.linalg.norm(mesh.normals, axis=1), 1.0)
    assert np.allclose(np.linalg.norm(mesh.vertices, axis=1), 2.0, atol=0.01)
    as_made = isoweaver.mesh(FUNCTIONS[function](clib), area=SPHERE_AREA, cubes=30,
                             method=method, threads=3, module_order=True)
    sign = 1 if method == 3 else -1
    assert signed_volume(as_made.triangles, as_made.vertices) == \
        pytest.approx(sign * SIX_VOLUMES, rel=0.05)
    assert as_made.module_order and mesh.module_order == (method == 3)


@pytest.mark.parametrize("method", [0, 1])
def test_a_seed_repeats_the_start_searchs_run(method, command, tmp_path):
    """The same seed gives the same arrays, and the same file as the command's
    run with it; the seed a drawn run names repeats it; on two spheres each
    seed meshes the same sphere every time."""
    def run(seed):
        return isoweaver.mesh("two-spheres", cubes=30, method=method, seed=seed,
                              module_order=True)

    drawn = run(None)
    assert isinstance(drawn.seed, int) and "Seed:\t %d" % drawn.seed in drawn.report()
    again = run(drawn.seed)
    for name in ("vertices", "normals", "triangles"):
        assert np.array_equal(getattr(again, name), getattr(drawn, name))
    for seed in (0, 1, 2, 3, 77, 2 ** 32 - 1):
        a, b = run(seed), run(seed)
        assert a.seed == b.seed == seed
        for name in ("vertices", "normals", "triangles"):
            assert np.array_equal(getattr(a, name), getattr(b, name)), (seed, name)
        sides = np.unique(a.vertices[:, 0] < 0)
        assert len(sides) == 1, seed  # one sphere
        a.write(tmp_path / "module.tri")
        command("--surface", "two-spheres", "--cubes", 30, "--method", method, "--seed", seed,
                "-o", tmp_path / "command.tri")
        assert (tmp_path / "module.tri").read_bytes() == (tmp_path / "command.tri").read_bytes()


def test_methods_by_name_and_number():
    for names, number in ((("random", "Random search", "0"), 0),
                          (("numeric", "Numeric method", "1"), 1),
                          (("exhaustive", "Exhaustive search", "2"), 2),
                          (("marching", "Marching triangles", "3"), 3)):
        for name in names:
            assert isoweaver.mesh("sphere", area=SPHERE_AREA, cubes=20, method=name).method \
                == number


def test_defaults_are_the_blocks(clib):
    mesh = isoweaver.mesh("sphere")
    lines = mesh.report()
    assert lines[1:6] == ["Method:\t Exhaustive search", "Function:\t sphere: " + SPHERE_FORMULA,
                          "Area:\t  -4. 4. -4. 4. -4. 4.", "N(cubes):\t 160",
                          "Threads:\t %d" % min(100, max(1, __import__("os").cpu_count()))]
    assert mesh.method == 2
    assert len(mesh.angle_histogram()) == 18
    # Methods 0 and 1 run on all cores too, marching triangles on one thread,
    # and so does a Python f, whose calls would only queue for the interpreter
    # lock.
    cores = "Threads:\t %d" % min(100, max(1, __import__("os").cpu_count()))
    assert isoweaver.mesh("sphere", method=1, cubes=20).report()[5] == cores
    assert isoweaver.mesh("sphere", method=3, cubes=20).report()[5] == "Threads:\t 1"
    assert isoweaver.mesh(lambda x, y, z: 4 - x * x - y * y - z * z,
                          cubes=20).report()[5] == "Threads:\t 1"
    assert isoweaver.mesh(lambda x, y, z: 4 - x * x - y * y - z * z, cubes=20,
                          threads=3).report()[5] == "Threads:\t 3"


def test_compiled_function_runs_on_every_worker_at_once(clib):
    clib.probe_reset()
    isoweaver.mesh(clib.probe_sphere, area=SPHERE_AREA, cubes=120, method=2, threads=8)
    assert clib.probe_most_inside() > 1
    clib.probe_reset()
    isoweaver.mesh(clib.probe_sphere, area=SPHERE_AREA, cubes=120, method=1, threads=8)
    assert clib.probe_most_inside() > 1


def test_surfaces_lists_the_catalog(command):
    surfaces = isoweaver.surfaces()
    listing = command("--list-surfaces").stdout
    assert [s.name for s in surfaces] == [l.split(":")[0] for l in listing.splitlines()
                                          if not l.startswith(" ")]
    for s in surfaces:
        assert "    f = " + s.formula + "\n" in listing
        assert len(s.area) == 6
        # The name and the formula give the same mesh in the suggested area.
        by_name = isoweaver.mesh(s.name, area=s.area, cubes=24, threads=1)
        by_formula = isoweaver.mesh(s.formula, area=s.area, cubes=24, threads=1)
        assert by_name.triangles.shape == by_formula.triangles.shape, s.name
        assert np.abs(by_name.vertices - by_formula.vertices).max() < 1e-6, s.name


@pytest.mark.parametrize("method", [0, 1])
def test_the_continuation_runs_on_all_cores_with_the_one_workers_mesh(method):
    one = isoweaver.mesh("torus", cubes=70, method=method, threads=1, seed=9)
    default = isoweaver.mesh("torus", cubes=70, method=method, seed=9)
    assert "Threads:\t 1" not in default.report()
    for threads in (2, 7):
        other = isoweaver.mesh("torus", cubes=70, method=method, threads=threads, seed=9)
        # One order for every worker count.
        assert np.array_equal(other.vertices, default.vertices)
        assert np.array_equal(other.normals, default.normals)
        assert np.array_equal(other.triangles, default.triangles)
    # The one worker's vertices and triangles, numbered otherwise.
    def triangle_set(mesh):
        corners = np.concatenate([mesh.vertices, mesh.normals], axis=1)[mesh.triangles]
        rows = [tuple(map(tuple, np.roll(t, -min(range(3), key=lambda c: tuple(t[c])), axis=0)))
                for t in corners]
        return sorted(rows)
    assert len(default.vertices) == len(one.vertices)
    assert sorted(map(tuple, default.vertices)) == sorted(map(tuple, one.vertices))
    assert triangle_set(default) == triangle_set(one)


def test_a_python_callable_keeps_one_worker():
    mesh = isoweaver.mesh(lambda x, y, z: 4 - x * x - y * y - z * z, cubes=30, method=1, seed=2)
    assert "Threads:\t 1" in mesh.report()


def test_default_bounds_hold_the_area_and_a_cut_is_reported():
    small = "0.09 - (x-3.5)^2 - y^2 - z^2"  # cubes 1005 ... 1095 of 1200
    whole = isoweaver.mesh(small, cubes=1200, method=1, seed=3)
    assert not any(line.startswith("Clipped") for line in whole.report())
    assert 2 * len(whole.vertices) - 4 == len(whole.triangles)  # a closed sphere
    cut = isoweaver.mesh(small, cubes=1200, method=1, seed=3, bounds=1000)
    assert ("Clipped by Bounds 1000: the surface goes on beyond cube index 1000, where the mesh "
            "is open.") in cut.report()
    assert len(cut.triangles) < len(whole.triangles)
