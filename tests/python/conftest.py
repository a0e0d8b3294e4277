"""Shared fixtures of the Python module's tests."""

import contextlib
import ctypes
import os
import signal
import subprocess
import threading
import time

import pytest

import isoweaver  # the module under test; an import error fails every test file

SPHERE_AREA = (-2.5, 2.5, -2.5, 2.5, -2.5, 2.5)
SPHERE_FORMULA = "4 - x^2 - y^2 - z^2"


def _environment(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(name + " is not set: run the tests through ctest")
    return value


@pytest.fixture(scope="session")
def command():
    """Runs the isoweaver command; returns the CompletedProcess."""
    path = _environment("IW_ISOWEAVER")

    def run(*args, check=True):
        result = subprocess.run([path, *map(str, args)], capture_output=True, text=True,
                                timeout=300)
        if check:
            assert result.returncode == 0, result.stderr
        return result

    return run


@pytest.fixture(scope="session")
def clib():
    """The compiled test functions, declared double f(double, double, double)."""
    lib = ctypes.CDLL(_environment("IW_PYTHON_TEST_LIBRARY"))
    for name in ("sphere", "positive", "probe_sphere"):
        f = getattr(lib, name)
        f.restype = ctypes.c_double
        f.argtypes = [ctypes.c_double] * 3
    lib.probe_most_inside.restype = ctypes.c_int
    lib.probe_most_inside.argtypes = []
    lib.probe_reset.restype = None
    lib.probe_reset.argtypes = []
    return lib


@contextlib.contextmanager
def ctrl_c_after(seconds):
    """SIGINT to this process after seconds, as Ctrl-C sends it, within the block."""
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        yield
    finally:
        timer.cancel()
        timer.join()


def address(cfunc):
    return ctypes.cast(cfunc, ctypes.c_void_p).value


def _status(field):
    """The number on the line "field:" of /proc/self/status."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no " + field + " in /proc/self/status")


def thread_count():
    """Threads of this process, as the kernel counts them."""
    return _status("Threads")


def thread_count_with_workers_parked(threads=4):
    """Threads of this process once runs of methods 0 and 1 on threads workers
    have parked the threads of their workers, which stay for the next runs: a
    worker left running after a later run is then counted beyond it."""
    for method in (0, 1):
        isoweaver.mesh("sphere", cubes=40, method=method, threads=threads, seed=1)
    return thread_count()


def no_worker_left_running(expected):
    """Whether the thread count returns to expected, from
    thread_count_with_workers_parked, and stays there through further runs: a
    worker left running would make their runs start a thread more."""
    return threads_back_to(expected) and thread_count_with_workers_parked() == expected


def threads_back_to(expected, timeout=5.0):
    """Whether the thread count returns to expected: a joined thread may still be
    counted for a moment while the kernel takes it down; a worker left running
    is counted for good."""
    end = time.monotonic() + timeout
    while thread_count() != expected:
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


_libc = ctypes.CDLL("libc.so.6")
_libc.mallinfo2.restype = _MallInfo2
_libc.malloc_trim.argtypes = [ctypes.c_size_t]


def allocated_bytes():
    """Bytes the C allocator has handed out and not got back (every arena, and
    the blocks it maps on their own)."""
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


def trimmed_resident_kib():
    """The resident size once the allocator has given its free pages back: what
    the first runs freed and it kept does not count."""
    _libc.malloc_trim(0)
    return resident_kib()


def resident_kib():
    return _status("VmRSS")


def pytest_sessionfinish(session, exitstatus):
    # A skipped test tests nothing: the session fails.
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is not None and reporter.stats.get("skipped") and exitstatus == 0:
        session.exitstatus = 1
