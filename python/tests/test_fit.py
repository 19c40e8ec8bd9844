"""corvane.fit: the same fit as the command, its report, and its refusals."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import corvane

pytestmark = pytest.mark.skipif(not hasattr(corvane._core, "_fit"),
                                reason="built without fitting (Ceres Solver)")

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "axial-rotor" / "blade.toml"
SMALL = dict(angle_points=4, shape_points=4, count=24)


@pytest.fixture
def reference(tmp_path):
    """A small corvane blade's curve files: three spans, 24 points a side."""
    corvane.Blade(EXAMPLE, points=24).write(tmp_path / "ref", spans=3, metrics=False)
    return tmp_path / "ref"


def test_fit_is_the_commands(reference, tmp_path):
    blade, report = corvane.fit(reference, **SMALL)
    assert isinstance(report, corvane.FitReport)
    assert [s["points"] for s in report.sections] == [54, 54, 54]
    assert 0 < report.mean < report.max < 5e-3 * report.midspan_length
    assert report.csv.startswith("section,span,points,chord,mean,rms,max,")
    assert report.warnings == []
    command = os.environ.get("CORVANE_COMMAND")
    if not command:
        pytest.skip("the command is not built")
    out = tmp_path / "fitted"
    subprocess.run([command, "fit", os.fspath(reference), "-o", os.fspath(out), "--count", "24",
                    "--angle-points", "4", "--shape-points", "4"], check=True,
                   capture_output=True)
    # The same design, to the bit, and the same sections.
    again = corvane.Blade(out / "design.toml")
    assert again.source() == blade.source()
    assert (out / "fit.csv").read_text() == report.csv
    a, b = blade.sections(), again.sections()
    assert all(np.array_equal(x["Theta"], y["Theta"]) for x, y in zip(a, b))


def test_fit_refuses_what_is_not_a_blade(tmp_path):
    (tmp_path / "profile.curve").write_text("# Profile 1\n0 0 0\n1 1 1\n")
    with pytest.raises(corvane.DesignError, match="at least two"):
        corvane.fit(tmp_path)
    with pytest.raises(corvane.DesignError, match="outside 2 to 20"):
        corvane.fit(tmp_path, angle_points=1)
    with pytest.raises(FileNotFoundError, match="cannot be read"):
        corvane.fit(tmp_path / "nothing.curve")
