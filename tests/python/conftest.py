"""What the module's tests share: kalvero-render to compare with, and the
folders of the examples and the test pictures.

CTest runs them with PYTHONPATH at the built module and KALVERO_RENDER,
KALVERO_SOURCE naming the program and the checkout."""
import os
import pathlib
import subprocess

import pytest

RENDER = os.environ.get("KALVERO_RENDER", "kalvero-render")
SOURCE = pathlib.Path(os.environ.get("KALVERO_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
PICTURES = SOURCE / "tests" / "data" / "pictures"


def cli(*args, cwd=None):
    """kalvero-render run with args: (exit code, stdout bytes, stderr text)."""
    done = subprocess.run([RENDER, *map(str, args)], capture_output=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode()


def cli_image(*args, fmt="png"):
    """The bytes kalvero-render writes for args in fmt."""
    code, out, err = cli(*args, "--format", fmt, "-o", "-")
    assert code == 0, err
    return out


def cli_message(*args):
    """kalvero-render's one-line message for args, without its name."""
    code, _, err = cli(*args)
    assert code != 0
    return err.strip().removeprefix("kalvero-render: ").removeprefix("--csv: row 1: ")


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path
