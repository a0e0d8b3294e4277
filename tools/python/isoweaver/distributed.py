"""The exhaustive search (method 2) on a Dask cluster.

mesh(client, f, ...) cuts the grid's slabs into ranges, runs each range as a
Dask task on a worker (the same scan as mesh() runs in one process, on all the
worker's cores) and merges the ranges in slab order at the caller: the Mesh has
exactly the arrays of isoweaver.mesh(f, ..., method="exhaustive"), bit for bit,
for any number of tasks and workers.

f travels to the workers as
  * a formula or a catalog name (a str), parsed by each worker;
  * Library(path, symbol): a compiled double f(double, double, double) in a
    shared library that every worker loads itself (the path as the workers see
    it);
  * a Python callable, pickled to the workers (a lambda or closure too, since
    Dask pickles with cloudpickle); it runs there under the interpreter lock of
    each worker, as in one process.
An address (an int) means nothing in another process and is refused.
"""

import collections
import ctypes
import os
import queue
import threading
import time

import numpy as np

import isoweaver

__all__ = ["Library", "Streamed", "WorkerLost", "mesh", "slab_ranges"]

Streamed = collections.namedtuple("Streamed", "path vertex_count triangle_count time_ms")
Streamed.__doc__ = "A mesh written to path as it was merged: its counts and the run's time."


class WorkerLost(RuntimeError):
    """A task's worker died each time the task ran (killed, or out of memory)."""


class Library:
    """A compiled double f(double x, double y, double z): the symbol of the shared
    library at path. Each process that evaluates f loads the library itself,
    the first time it is needed."""

    def __init__(self, path, symbol):
        self.path = os.fspath(path)
        self.symbol = str(symbol)
        self._function = None

    def __getstate__(self):
        return {"path": self.path, "symbol": self.symbol}

    def __setstate__(self, state):
        self.path = state["path"]
        self.symbol = state["symbol"]
        self._function = None

    @property
    def ctypes(self):
        # mesh() takes an object with a ctypes function as .ctypes as compiled code.
        if self._function is None:
            try:
                function = getattr(ctypes.CDLL(self.path), self.symbol)
            except (OSError, AttributeError) as error:
                raise AttributeError(f"{self!r} cannot be loaded here: {error}") from None
            function.restype = ctypes.c_double
            function.argtypes = [ctypes.c_double] * 3
            self._function = function
        return self._function

    def __call__(self, x, y, z):
        return self.ctypes(x, y, z)

    def __repr__(self):
        return f"Library({self.path!r}, {self.symbol!r})"


def slab_ranges(cubes, tasks):
    """The slabs 1 ... cubes - 2 cut into `tasks` runs of consecutive slabs
    (fewer when there are fewer slabs), as (first, end) pairs in slab order."""
    slabs = cubes - 2
    tasks = max(1, min(int(tasks), slabs))
    return [(1 + r * slabs // tasks, 1 + (r + 1) * slabs // tasks) for r in range(tasks)]


class _Part:
    """The scan of one range of slabs, as the merge takes it: the dict of
    _scan_slabs."""

    def __init__(self, arrays):
        self.arrays = arrays


# Frames of at most 64 MiB, as Dask cuts its own, to keep each write moderate.
_FRAME_BYTES = 1 << 26


def _serialize_part(part):
    layout, frames, scalars = [], [], {}
    for name, value in part.arrays.items():
        if not isinstance(value, np.ndarray):
            scalars[name] = value
            continue
        data = memoryview(np.ascontiguousarray(value).reshape(-1).view(np.uint8))
        pieces = [data[at:at + _FRAME_BYTES] for at in range(0, len(data), _FRAME_BYTES)]
        pieces = pieces or [data]
        layout.append((name, value.dtype.str, value.shape, len(pieces)))
        frames.extend(pieces)
    return {"layout": layout, "scalars": scalars}, frames


def _deserialize_part(header, frames):
    from distributed.protocol.utils import merge_memoryviews

    arrays = dict(header["scalars"])
    at = 0
    for name, dtype, shape, count in header["layout"]:
        pieces = [memoryview(piece).cast("B") for piece in frames[at:at + count]]
        at += count
        if len(pieces) == 1:
            data = pieces[0]
        else:
            try:
                data = merge_memoryviews(pieces)  # one read's buffer: no copy
            except (ValueError, TypeError):
                data = b"".join(pieces)
        arrays[name] = np.frombuffer(data, dtype=dtype).reshape(shape)
    return _Part(arrays)


_Shipped = None


def _register_part_serialization():
    global _Shipped
    try:
        from dask.sizeof import sizeof
        from distributed.protocol import dask_deserialize, dask_serialize
        from distributed.protocol.serialize import Serialized
    except ImportError:  # without Dask only client=None runs
        return
    dask_serialize.register(_Part)(_serialize_part)
    dask_deserialize.register(_Part)(_deserialize_part)

    class Shipped(Serialized):
        """A part serialised by the task itself, with its frames marked as not
        to be compressed: Dask sends it as it stands (it compresses what it
        serialises, and with lz4 a part took ten times as long to arrive on
        loopback; vertex positions and normals hardly compress). Arrives as
        a _Part."""

    sizeof.register(Shipped)(lambda shipped: sum(len(frame) for frame in shipped.frames))
    _Shipped = Shipped


# On the workers too: they import this module to run _scan_task.
_register_part_serialization()


def _scan(f, area, cubes, first, end, threads, vectorized=False, band_rows=0):
    return _Part(isoweaver._scan_slabs(f, area, cubes, first, end, threads, vectorized,
                                       band_rows))


def _scan_task(f, area, cubes, first, end, threads, vectorized=False):
    """_scan as a Dask task: the part, serialised for the trip to the caller."""
    from distributed.protocol.serialize import serialize

    header, frames = serialize(_scan(f, area, cubes, first, end, threads, vectorized),
                               serializers=("dask",))
    header["compression"] = (False,) * len(frames)
    return _Shipped(header, frames)


def _client_of(client, timeout):
    if not isinstance(client, (str, os.PathLike)):
        return client, False
    import distributed

    address = os.fspath(client)
    try:
        return distributed.Client(address, timeout=timeout, set_as_default=False), True
    except (OSError, TimeoutError) as error:
        raise ConnectionError(
            f"isoweaver: no Dask scheduler answers at {address}: {error}") from None


def _check_function(f, vectorized):
    if vectorized:
        if isinstance(f, (str, Library)) or not callable(f):
            raise TypeError("vectorized=True needs a Python callable f(x, y, z) on arrays, "
                            f"not {type(f).__name__}")
        return
    if isinstance(f, (str, Library)):
        return
    if isinstance(f, int) and not isinstance(f, bool):
        raise TypeError("f: an address of a compiled function means nothing on another "
                        "machine; name it as Library(path, symbol)")
    if not callable(f):
        raise TypeError("f must be a formula, a catalog surface name, a Library(path, symbol) "
                        f"or a callable f(x, y, z), not {type(f).__name__}")


def mesh(client, f, area=(-4, 4, -4, 4, -4, 4), cubes=160, tasks=None, threads=None,
         module_order=False, progress=None, out=None, timeout=10, vectorized=False):
    """Meshes f(x, y, z) = 0 with method 2 on a Dask cluster; returns the Mesh
    that isoweaver.mesh(f, area, cubes, method="exhaustive") returns.

    client   a distributed.Client, the address of a scheduler
             ("tcp://host:8786"; ConnectionError naming it when nobody answers
             within timeout seconds), or None to run the ranges one after
             another in this process (for out=)
    f        a formula, a catalog name, Library(path, symbol) or a picklable
             Python callable (see the module's help)
    area, cubes, module_order
             as isoweaver.mesh()
    tasks    ranges of slabs, one Dask task each; None: four per worker (without
             a client: one range, or for out= the command's --stream ranges;
             without a client, out= scans each range in bands of rows as
             --stream does, so each thread holds a band's rows of the planes)
    threads  worker threads of each task on its worker (None: all the
             worker's cores; one for a Python callable, two for a vectorized
             one)
    progress None or a callable progress(percent, triangles, vertices), called
             as the ranges are merged
    out      None, or a file name ending in .ply (binary PLY) or .stl (binary
             STL): the ranges are written there in slab order as they are
             merged, and only the vertices where ranges meet are held here,
             not the mesh; the file holds the bytes Mesh.write() writes for the
             same mesh, under a temporary name until it is whole. Returns
             Streamed(path, vertex_count, triangle_count, time_ms). A run that
             fails leaves no file under that name.
    vectorized
             as isoweaver.mesh(): f is a picklable Python callable on numpy
             arrays, called on many points at once; the arrays are those of
             the same f called one point at a time

    Evaluations of f are as in one process, but the planes where two ranges
    meet, evaluated by both. A worker that dies while its task runs costs the
    task a rerun elsewhere; when the task's workers keep dying (out of memory,
    for example) WorkerLost is raised. An exception of f is raised here once,
    and Ctrl-C cancels the tasks; in both cases the tasks left are cancelled.
    """
    _check_function(f, vectorized)
    started = time.monotonic()
    # Checks the arguments here, where a bad one is cheap to report.
    merge = isoweaver._SlabMerge(f, area, cubes, threads, module_order, vectorized)
    if out is not None:
        merge = isoweaver._SlabStream(out, cubes, module_order)
    if client is None:
        band_rows = 0
        if out is not None:
            # As the command's --stream: short ranges, each in bands of rows.
            per_range, band_rows = isoweaver._stream_cut(cubes, threads or os.cpu_count() or 1)
            if tasks is None:
                tasks = -(-(cubes - 2) // per_range)
        elif tasks is None:
            tasks = 1
        parts = _parts_here(f, area, cubes, tasks, threads, vectorized, band_rows)
        return _merge_parts(merge, parts, cubes, progress, started, out)
    client, own = _client_of(client, timeout)
    try:
        if tasks is None:
            # Four per worker: the last range to arrive, merged while no task
            # runs, stays short, and a slow worker holds up less (each range
            # costs one plane evaluated twice).
            tasks = 4 * max(1, len(client.scheduler_info().get("workers", {})))
        ranges = slab_ranges(cubes, tasks)
        futures = [client.submit(_scan_task, f, area, cubes, first, end, threads, vectorized,
                                 pure=False)
                   for first, end in ranges]
        # A mesh in memory fetches each part as soon as its task ends, while
        # the parts before it are merged; a stream holds at most one part.
        parts = (_parts_in_order(futures, ranges) if out is not None else
                 _parts_fetched_ahead(client, futures, ranges))
        try:
            return _merge_parts(merge, parts, cubes, progress, started, out)
        except BaseException:
            client.cancel(futures)
            raise
    finally:
        if own:
            client.close()


def _parts_here(f, area, cubes, tasks, threads, vectorized, band_rows):
    for first, end in slab_ranges(cubes, tasks):
        yield _scan(f, area, cubes, first, end, threads, vectorized, band_rows)


def _result(future, first, end):
    import distributed

    try:
        return future.result()
    except distributed.KilledWorker as error:
        raise WorkerLost(
            f"isoweaver: the workers that ran slabs {first} ... {end - 1} died each time "
            f"(killed, or out of memory): {error}") from None


def _parts_fetched_ahead(client, futures, ranges):
    """The parts in slab order; a helper thread fetches each as its task ends,
    whatever its place, and the parts wait here for those before them."""
    import distributed

    place = {future.key: p for p, future in enumerate(futures)}
    arrived = queue.Queue()

    def fetch():
        for future in distributed.as_completed(futures, loop=client.loop):
            try:
                arrived.put((place[future.key], future.result()))
            except BaseException:  # raised again where the part is wanted
                arrived.put((place[future.key], None))

    threading.Thread(target=fetch, name="isoweaver parts", daemon=True).start()
    held = {}
    for wanted, (future, (first, end)) in enumerate(zip(futures, ranges)):
        while wanted not in held:
            try:
                p, part = arrived.get(timeout=0.1)  # Ctrl-C is taken between waits
            except queue.Empty:
                continue
            held[p] = part
        part = held.pop(wanted)
        if part is None:
            part = _result(future, first, end)  # raises the task's error
        future.release()
        yield part


def _parts_in_order(futures, ranges):
    for future, (first, end) in zip(futures, ranges):
        part = _result(future, first, end)
        future.release()
        yield part


def _merge_parts(merge, parts, cubes, progress, started, out):
    for part in parts:
        merge.add(part.arrays)
        if progress is not None:
            progress((merge.next_slab - 1) * 100 // (cubes - 2), merge.triangle_count,
                     merge.vertex_count)
    time_ms = int((time.monotonic() - started) * 1000)
    if out is None:
        return merge.mesh(time_ms)
    if merge.triangle_count == 0:
        error = isoweaver.MeshError(isoweaver.NO_DATA_GENERATED)
        error.reason = isoweaver.NO_DATA_GENERATED
        raise error
    merge.finish()
    return Streamed(os.fspath(out), merge.vertex_count, merge.triangle_count, time_ms)
