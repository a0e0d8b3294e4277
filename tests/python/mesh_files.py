"""Readers of the mesh files the module writes, and the checks the tests share."""

import struct

import numpy as np


def read_tri(path):
    """The module's triangle file: (triangles, positions, normals) as written."""
    with open(path) as f:
        lines = f.read().split("\n")
    t = int(lines[1].split(":")[1])
    v = int(lines[2].split(":")[1])
    at = lines.index("[Triangles]") + 2
    triangles = [[int(n) for n in line.split()] for line in lines[at:at + t]]
    at = lines.index("[Vertices]") + 2
    positions = [[float(n) for n in line.split()] for line in lines[at:at + v]]
    at = lines.index("[Vertices' Normals]") + 2
    normals = [[float(n) for n in line.split()] for line in lines[at:at + v]]
    return (np.array(triangles, dtype=np.int64).reshape(-1, 3),
            np.array(positions, dtype=np.float64).reshape(-1, 3),
            np.array(normals, dtype=np.float64).reshape(-1, 3))


def read_obj(path):
    positions, normals, triangles = [], [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "v":
                positions.append([float(p) for p in parts[1:4]])
            elif parts[0] == "vn":
                normals.append([float(p) for p in parts[1:4]])
            elif parts[0] == "f":
                corners = [p.split("//") for p in parts[1:]]
                assert all(a == b for a, b in corners), line
                triangles.append([int(a) - 1 for a, _ in corners])
    return np.array(triangles).reshape(-1, 3), np.array(positions), np.array(normals)


def read_ply(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode("ascii").split("\n")
    assert header[1] == "format binary_little_endian 1.0", header
    v = int(next(h for h in header if h.startswith("element vertex")).split()[2])
    t = int(next(h for h in header if h.startswith("element face")).split()[2])
    vertices = np.frombuffer(data, dtype="<f4", count=6 * v, offset=end).reshape(v, 6)
    faces = np.frombuffer(data, dtype=np.dtype([("n", "u1"), ("i", "<i4", 3)]), count=t,
                          offset=end + 24 * v)
    assert (faces["n"] == 3).all()
    assert end + 24 * v + 13 * t == len(data)
    return faces["i"].astype(np.int64), vertices[:, :3].astype(np.float64), vertices[:, 3:].astype(np.float64)


def read_stl(path):
    """(corner positions T x 3 x 3, facet normals T x 3)."""
    with open(path, "rb") as f:
        data = f.read()
    (t,) = struct.unpack_from("<I", data, 80)
    assert len(data) == 84 + 50 * t
    records = np.frombuffer(data, dtype=np.dtype([("n", "<f4", 3), ("p", "<f4", (3, 3)),
                                                  ("a", "<u2")]), count=t, offset=84)
    return records["p"].astype(np.float64), records["n"].astype(np.float64)


def read_off(path):
    with open(path) as f:
        words = f.read().split()
    assert words[0] == "OFF"
    v, t = int(words[1]), int(words[2])
    at = 4
    positions = np.array(words[at:at + 3 * v], dtype=np.float64).reshape(v, 3)
    at += 3 * v
    faces = np.array(words[at:at + 4 * t], dtype=np.int64).reshape(t, 4)
    assert (faces[:, 0] == 3).all()
    return faces[:, 1:], positions


def signed_volume(triangles, positions):
    """Six times the volume the triangles enclose, positive when they are
    counter-clockwise seen from outside."""
    a, b, c = (positions[triangles[:, i]] for i in range(3))
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum())


def is_closed_and_consistent(triangles):
    """Every directed edge once, and its reverse once: a closed surface whose
    triangles all face one way."""
    edges = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    directed = set(map(tuple, edges.tolist()))
    if len(directed) != len(edges):
        return False
    return all((b, a) in directed for a, b in directed)


def canonical(triangles, positions, normals):
    """The mesh as text independent of the order of its vertices and triangles
    (each triangle keeps its winding): positions and normals with six decimals,
    as the triangle file has them."""
    key = ["%f %f %f" % tuple(p) for p in positions]
    vertices = sorted(k + " | " + "%f %f %f" % tuple(n) for k, n in zip(key, normals))
    faces = []
    for t in triangles.tolist():
        keys = [key[i] for i in t]
        first = keys.index(min(keys))
        faces.append(tuple(keys[first:] + keys[:first]))
    return vertices, sorted(faces)
