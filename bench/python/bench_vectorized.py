"""A numpy f through isoweaver.mesh(f, vectorized=True) against the route most
Python users take today: sample the grid with numpy and call scikit-image's
marching_cubes; and against the same surface as a formula string. The sphere
and the catalog gyroid at 160, 320 and 640 cubes, methods 2 and 1, best of
--repeat runs each, all side by side in one process run; the floor is the
evaluation of f alone over the grid's n^3 corners, and for method 1 the
evaluation of f alone on calls of the sizes of method 1's calls, one after the
other (its points and its calls of f, without the mesher).

    PYTHONPATH=build/linux/tools/python /usr/bin/python3 bench/python/bench_vectorized.py

The numpy route samples f on the grid of the module's corners (n per axis,
spacing (xmax - xmin) / n), then calls skimage.measure.marching_cubes(volume,
0, spacing=...), the reference of the ratios. It samples f on full arrays of
the grid's points, as np.meshgrid gives them, 16 planes at a time into the
volume (the module's f gets full arrays too; all n^3 at once would need some
16 GB at 640). The floor is that sampling alone. For comparison, the sampling
by open arrays (np.ix_ style broadcasting), which evaluates a separable f's
terms on n points per axis instead of n^3: far cheaper for the gyroid's sines.
Needs Debian's python3-skimage.
"""

import argparse
import os

import numpy as np
from skimage.measure import marching_cubes

import isoweaver
from bench_isoweaver import best_of


def sphere(x, y, z):
    return 1 - x * x - y * y - z * z


def gyroid(x, y, z):
    g = np.sin(2 * x) * np.cos(2 * y) + np.sin(2 * y) * np.cos(2 * z) + \
        np.sin(2 * z) * np.cos(2 * x)
    return np.minimum(g, 12.25 - x * x - y * y - z * z)


SURFACES = {
    "sphere": (sphere, "1 - x^2 - y^2 - z^2", (-4.0, 4.0) * 3),
    "gyroid": (gyroid, "min(sin(2*x)*cos(2*y) + sin(2*y)*cos(2*z) + sin(2*z)*cos(2*x), "
               "12.25 - x^2 - y^2 - z^2)", (-3.7, 3.7) * 3),
}


def axes(area, cubes):
    s = (area[1] - area[0]) / cubes + 1e-10
    return [area[2 * a] + np.arange(cubes) * s for a in range(3)], s


def sample_open(f, area, cubes):
    (x, y, z), _ = axes(area, cubes)
    return f(x[:, None, None], y[None, :, None], z[None, None, :])


def sample(f, area, cubes, planes=16):
    (x, y, z), _ = axes(area, cubes)
    volume = np.empty((cubes, cubes, cubes))
    for i in range(0, cubes, planes):
        volume[i:i + planes] = f(*np.meshgrid(x[i:i + planes], y, z, indexing="ij"))
    return volume


def numpy_and_skimage(f, area, cubes, sampler=sample):
    _, s = axes(area, cubes)
    volume = sampler(f, area, cubes)
    vertices, faces, _, _ = marching_cubes(volume, 0.0, spacing=(s, s, s))
    return len(faces)


def method1_sizes(f, area, cubes):
    """The number of points of each call of f in a method 1 run."""
    sizes = []

    def recorded(x, y, z):
        sizes.append(len(x))
        return f(x, y, z)

    isoweaver.mesh(recorded, area=area, cubes=cubes, method=1, seed=1, vectorized=True,
                   bounds=10000)
    return sizes


def replay(f, area, sizes):
    """f alone on calls of those sizes, one after the other, on points of the area."""
    rng = np.random.default_rng(1)
    largest = max(sizes)
    x, y, z = (rng.uniform(area[2 * a], area[2 * a + 1], largest) for a in range(3))
    for n in sizes:
        f(x[:n], y[:n], z[:n])
    return sum(sizes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cubes", default="160,320,640")
    parser.add_argument("--method1-cubes", default="160,320,640",
                        help="grids on which method 1 runs with the numpy f")
    parser.add_argument("--surfaces", default="sphere,gyroid")
    options = parser.parse_args()
    print("cores: %d, load average %.1f %.1f %.1f, numpy %s" %
          ((os.cpu_count(),) + os.getloadavg() + (np.__version__,)))
    print("%-7s %5s %-34s %9s %11s %9s" % ("surface", "cubes", "route", "seconds",
                                           "triangles", "÷ numpy+skimage"))
    for name in options.surfaces.split(","):
        f, formula, area = SURFACES[name]
        for cubes in map(int, options.cubes.split(",")):
            rows = []
            rows.append(("f alone on the n^3 grid (floor)",
                         best_of(options.repeat, lambda: sample(f, area, cubes).size)))
            rows.append(("numpy + skimage marching_cubes",
                         best_of(options.repeat, lambda: numpy_and_skimage(f, area, cubes))))
            rows.append(("numpy open arrays + skimage", best_of(
                options.repeat, lambda: numpy_and_skimage(f, area, cubes, sample_open))))
            rows.append(("method 2, numpy f (vectorized)", best_of(options.repeat, lambda: len(
                isoweaver.mesh(f, area=area, cubes=cubes, method=2,
                               vectorized=True).triangles))))
            rows.append(("method 2, formula", best_of(options.repeat, lambda: len(
                isoweaver.mesh(formula, area=area, cubes=cubes, method=2).triangles))))
            if cubes in map(int, options.method1_cubes.split(",")):
                sizes = method1_sizes(f, area, cubes)
                rows.append(("f alone on method 1's calls (floor)",
                             best_of(options.repeat, lambda: replay(f, area, sizes))))
                rows.append(("method 1, numpy f (vectorized)", best_of(options.repeat, lambda: len(
                    isoweaver.mesh(f, area=area, cubes=cubes, method=1, seed=1,
                                   vectorized=True, bounds=10000).triangles))))
            rows.append(("method 1, formula", best_of(options.repeat, lambda: len(
                isoweaver.mesh(formula, area=area, cubes=cubes, method=1, seed=1,
                               bounds=10000).triangles))))
            reference = rows[1][1][0]
            print("load average %.1f" % os.getloadavg()[0], flush=True)
            for route, (seconds, triangles) in rows:
                print("%-7s %5d %-34s %9.3f %11d %9.2f" % (name, cubes, route, seconds,
                                                          triangles, seconds / reference),
                      flush=True)


if __name__ == "__main__":
    main()
