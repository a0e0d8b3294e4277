"""The mesh's arrays, taken as they are by the libraries people pair with a
mesher: Open3D, meshio and VTK (Debian's packages)."""

import math

import meshio
import numpy as np
import open3d as o3d
import pytest
from vtkmodules.util.numpy_support import numpy_to_vtk, vtk_to_numpy
from vtkmodules.vtkCommonCore import vtkPoints
from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkPolyData
from vtkmodules.vtkFiltersCore import vtkFeatureEdges, vtkMassProperties

import isoweaver

# (catalog name, the volume it encloses): the sphere of radius 2, the torus of
# radii 2 and 0.75.
SURFACES = [("sphere", 4 / 3 * math.pi * 2 ** 3), ("torus", 2 * math.pi ** 2 * 2 * 0.75 ** 2)]
GENUS = {"sphere": 0, "torus": 1}


def catalog_mesh(name, method, cubes=40):
    area = next(s.area for s in isoweaver.surfaces() if s.name == name)
    return isoweaver.mesh(name, area=area, cubes=cubes, method=method, threads=1)


@pytest.mark.parametrize("method", [0, 1, 2, 3])
@pytest.mark.parametrize("name, volume", SURFACES)
def test_open3d_takes_the_arrays_as_closed_outward_meshes(name, volume, method):
    mesh = catalog_mesh(name, method)
    o3d_mesh = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(mesh.vertices),
                                         o3d.utility.Vector3iVector(mesh.triangles))
    o3d_mesh.vertex_normals = o3d.utility.Vector3dVector(mesh.normals)
    assert np.array_equal(np.asarray(o3d_mesh.vertices), mesh.vertices)
    assert np.array_equal(np.asarray(o3d_mesh.triangles), mesh.triangles)
    assert np.array_equal(np.asarray(o3d_mesh.vertex_normals), mesh.normals)
    assert o3d_mesh.is_edge_manifold(allow_boundary_edges=False)
    assert o3d_mesh.is_vertex_manifold() and o3d_mesh.is_watertight()
    assert o3d_mesh.is_orientable() and not o3d_mesh.is_self_intersecting()
    assert o3d_mesh.get_volume() == pytest.approx(volume, rel=0.015)
    assert o3d_mesh.get_surface_area() == pytest.approx(mesh.quality().surface_area, rel=1e-12)
    # V - E + F = 2 - 2 genus; Open3D's normals from the triangles' winding point
    # the way the module's do: outward.
    assert o3d_mesh.euler_poincare_characteristic() == 2 - 2 * GENUS[name]
    o3d_mesh.compute_vertex_normals()
    dots = np.einsum("ij,ij->i", np.asarray(o3d_mesh.vertex_normals), mesh.normals)
    assert dots.min() > 0.9


def test_meshio_round_trips_the_arrays_and_reads_the_modules_files(tmp_path):
    mesh = catalog_mesh("torus", 2)
    v, n, t = mesh.vertices, mesh.normals, mesh.triangles
    meshio.write(tmp_path / "m.vtu",
                 meshio.Mesh(v, [("triangle", t)], point_data={"normals": n}))
    back = meshio.read(tmp_path / "m.vtu")
    assert np.array_equal(back.points, v) and np.array_equal(back.point_data["normals"], n)
    assert [c.type for c in back.cells] == ["triangle"]
    assert np.array_equal(back.cells[0].data, t)

    # Files the module writes, read by meshio: the same arrays (.ply in float32).
    for name, tolerance in (("m.obj", 0), ("m.off", 0), ("m.ply", 1e-6)):
        mesh.write(tmp_path / name)
        back = meshio.read(tmp_path / name)
        assert [c.type for c in back.cells] == ["triangle"], name
        assert np.array_equal(back.cells[0].data, t), name
        assert np.abs(back.points - v).max() <= tolerance, name


def test_vtk_takes_the_arrays_through_its_numpy_support():
    mesh = catalog_mesh("sphere", 3)
    points = vtkPoints()
    points.SetData(numpy_to_vtk(mesh.vertices))
    cells = vtkCellArray()
    offsets = np.arange(0, 3 * len(mesh.triangles) + 1, 3, dtype=np.int32)
    assert cells.SetData(numpy_to_vtk(offsets), numpy_to_vtk(mesh.triangles.reshape(-1)))
    surface = vtkPolyData()
    surface.SetPoints(points)
    surface.SetPolys(cells)
    normals = numpy_to_vtk(mesh.normals)
    normals.SetName("Normals")
    surface.GetPointData().SetNormals(normals)
    assert np.array_equal(vtk_to_numpy(surface.GetPoints().GetData()), mesh.vertices)
    assert np.array_equal(vtk_to_numpy(surface.GetPolys().GetConnectivityArray()),
                          mesh.triangles.reshape(-1))
    assert np.array_equal(vtk_to_numpy(surface.GetPointData().GetNormals()), mesh.normals)

    edges = vtkFeatureEdges()
    edges.SetInputData(surface)
    edges.BoundaryEdgesOn()
    edges.NonManifoldEdgesOn()
    edges.FeatureEdgesOff()
    edges.ManifoldEdgesOff()
    edges.Update()
    assert edges.GetOutput().GetNumberOfCells() == 0
    mass = vtkMassProperties()
    mass.SetInputData(surface)
    mass.Update()
    assert mass.GetVolume() == pytest.approx(SURFACES[0][1], rel=0.015)
    assert mass.GetSurfaceArea() == pytest.approx(mesh.quality().surface_area, rel=1e-9)
