"""Importing the module: the README's Python lines on the layout the main
command leaves, and interpreters without numpy."""

import os
import pathlib
import re
import subprocess
import sys

import numpy

import isoweaver

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
MODULE_DIR = str(pathlib.Path(isoweaver.__file__).parent)


def _environment(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(name + " is not set: run the tests through ctest")
    return value


def clean_environment(**extra):
    """This process's environment without the Python variables ctest sets."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env.update(extra)
    return env


def run(args, **options):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **options)


def readme_python_lines():
    """The first indented block of the README's Python section, as lines."""
    text = README.read_text()
    section = re.search(r"^## Python.*?$(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert section, "README.md has no Python section"
    block = re.search(r"((?:^    .*\n)+)", section.group(1), re.M)
    assert block, "the README's Python section has no indented lines"
    return [line[4:] for line in block.group(1).splitlines()]


def test_the_readmes_python_lines_work_as_written(tmp_path):
    lines = readme_python_lines()
    # export PYTHONPATH=$PWD/<the build tree's folder>   # or <the installed folder>
    export = next((l for l in lines if l.startswith("export PYTHONPATH=")), None)
    assert export, lines
    folders = re.fullmatch(r"export PYTHONPATH=\$PWD/(\S+)\s+# or (\S+)", export)
    assert folders, "the README's PYTHONPATH line changed its form: " + export

    # The clone as the main command leaves it: build/linux (this build tree) and
    # build/install (its install).
    clone = tmp_path / "clone"
    (clone / "build").mkdir(parents=True)
    (clone / "build" / "linux").symlink_to(_environment("IW_BUILD_DIR"))
    install = run([_environment("IW_CMAKE"), "--install", _environment("IW_BUILD_DIR"),
                   "--prefix", clone / "build" / "install"])
    assert install.returncode == 0, install.stderr

    for folder in folders.groups():
        script = "\n".join(lines).replace(folders.group(1), folder, 1)
        made = clone / "sphere.obj"
        made.unlink(missing_ok=True)
        result = run(["bash", "-euc", script], cwd=clone, env=clean_environment(PWD=str(clone)))
        assert result.returncode == 0, folder + ":\n" + script + "\n" + result.stderr
        shapes = re.fullmatch(r"\((\d+), 3\) \((\d+), 3\)\n", result.stdout)
        assert shapes, result.stdout
        with made.open() as f:
            kinds = [line.split(" ", 1)[0] for line in f]
        assert (kinds.count("v"), kinds.count("f")) == tuple(map(int, shapes.groups())), folder
        assert int(shapes.group(1)) > 1000


def venv(path, *options):
    made = run([sys.executable, "-m", "venv", "--without-pip", *options, path])
    assert made.returncode == 0, made.stderr
    return str(path / "bin" / "python")


def test_an_interpreter_without_numpy_fails_at_import_naming_both(tmp_path):
    python = venv(tmp_path / "bare")
    env = clean_environment(PYTHONPATH=MODULE_DIR)
    assert run([python, "-c", "import numpy"], env=env).returncode != 0
    result = run([python, "-c", "import isoweaver"], env=env)
    assert result.returncode != 0
    version = sys.version.split()[0]
    assert result.stderr.strip().splitlines()[-1] == (
        "ImportError: isoweaver needs numpy, and this interpreter, %s (Python %s), cannot "
        "import it (No module named 'numpy'). The module was built for %s (Python %s, numpy "
        "%s): run it with that interpreter, or in a virtual environment made by %s -m venv "
        "--system-site-packages." % (python, version, sys.executable, version,
                                     numpy.__version__, sys.executable)), result.stderr

    # What the message suggests works.
    python = venv(tmp_path / "with-system", "--system-site-packages")
    result = run([python, "-c", "import isoweaver; print(isoweaver.mesh('sphere', cubes=20))"],
                 env=env)
    assert result.returncode == 0 and result.stdout.startswith("<isoweaver.Mesh "), result.stderr
