"""The blade through the module: the same design layer as the command."""

import csv
import math
import tomllib
from pathlib import Path

import numpy as np
import pytest

import corvane

EXAMPLE = Path(__file__).resolve().parents[2] / "tests" / "data" / "impeller" / "blade.toml"
ROTOR = Path(__file__).resolve().parents[2] / "examples" / "axial-rotor" / "blade.toml"
STAGE = Path(__file__).resolve().parents[2] / "examples" / "axial-stage" / "blade.toml"


@pytest.mark.parametrize("example", [EXAMPLE, ROTOR], ids=["tables", "channel"])
def test_a_dict_and_the_file_give_the_same_blade(example):
    design = tomllib.loads(example.read_text())
    from_dict = corvane.Blade(design, points=40, base_dir=example.parent)
    from_file = corvane.Blade.from_file(example, points=40)
    a, b = from_dict.sections(5), from_file.sections(5)
    assert len(a) == len(b) == 5
    for x, y in zip(a, b):
        assert x["side"] == y["side"]
        for key in ("S", "Mp", "M", "Z", "R", "Theta", "X", "Y"):
            np.testing.assert_array_equal(x[key], y[key])
    assert from_dict.summary() == from_file.summary()


def test_sections_and_summary():
    blade = corvane.Blade.from_file(EXAMPLE, points=50)
    sections = blade.sections()
    assert [s["span"] for s in sections] == [0.0, 0.5, 1.0]
    for s in sections:
        assert s["side"].count("pressure") == s["side"].count("suction") == 50
        np.testing.assert_allclose(np.hypot(s["X"], s["Y"]), s["R"], rtol=1e-12)
    hub = blade.summary()[0]
    assert hub["span"] == 0 and hub["t_max_design"] == pytest.approx(5)
    with pytest.warns(DeprecationWarning, match="t_max_design"):
        assert hub["t_max"] == hub["t_max_design"]
    assert hub["beta_in"] == pytest.approx(12, abs=1e-5)  # the design's unit, degrees
    assert blade.summary_text().startswith("blade ")


def test_write_gives_the_commands_files(tmp_path):
    blade = corvane.Blade.from_file(EXAMPLE, points=20)
    blade.write(tmp_path / "out", spans=4)
    names = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert names == ["hub.curve", "metrics.csv", "passage.csv", "profile.curve", "sections.csv",
                     "shroud.curve", "summary.txt", "turbogrid.inf"]
    assert (tmp_path / "out" / "profile.curve").read_text().count("# Profile") == 4
    blade.write(tmp_path / "bare", spans=4, metrics=False)
    names = sorted(p.name for p in (tmp_path / "bare").iterdir())
    assert names == ["hub.curve", "profile.curve", "sections.csv", "shroud.curve", "summary.txt",
                     "turbogrid.inf"]


def test_with_value_takes_the_canonical_key_path_and_the_dotted_one():
    tables = corvane.Blade.from_file(EXAMPLE, points=20)
    canonical = tables.with_value("span[0].angles.Beta[1]", 14.0)
    dotted = tables.with_value("span.0.angles.Beta.1", 14.0)
    assert canonical.design["span"][0]["angles"]["Beta"][1] == 14.0
    assert canonical.source() == dotted.source() != tables.source()
    for bad in ("span[9].angles", "angles.nope", "span[0].angles.Beta[99]", "span..x", "a[b]"):
        with pytest.raises(corvane.DesignError,
                           match="no such value|not a key path|not a key of a design"):
            tables.with_value(bad, 1.0)
    # The schema names what a design may give: a misspelt key gets the nearest name, and a
    # key the design left to its default may be given.
    with pytest.raises(corvane.DesignError, match="did you mean ipoints"):
        tables.with_value("blade.ipoint", 50)
    assert tables.with_value("blade.ipoints", 50).design["blade"]["ipoints"] == 50


def test_an_error_carries_its_file_key_row_and_rule():
    tables = corvane.Blade.from_file(EXAMPLE, points=20)
    with pytest.raises(corvane.DesignError) as bad:
        tables.with_value("blade.count", 0)
    e = bad.value
    assert (e.file, e.key, e.row, e.kind) == ("design", "blade.count", None, "rule")
    assert e.rule.startswith("0 is not a whole number")
    design = tables.design
    design["span"][0]["meanline"] = {"Z": [0.0, 1.0, 2.0], "R": [1.0, -1.0, 2.0]}
    with pytest.raises(corvane.DesignError) as bad:
        corvane.Blade(design, base_dir=tables.base_dir)
    assert (bad.value.key, bad.value.row) == ("span[0].meanline.R[1]", 2)
    assert bad.value.rule.startswith("-1 is not above 0")


def test_metrics_and_summary_are_the_figures_table():
    blade = corvane.Blade.from_file(EXAMPLE, points=20)
    metrics, summary = blade.metrics(3), blade.summary()[0]
    for f in corvane.figures():
        group, _, field = f["key"].partition(".")
        if f["measured"]:
            values = metrics[group][field] if field else metrics[group]
            assert len(values) == 3, f["key"]
        assert (f["key"] in summary) == f["summary"], f["key"]
    # Angles in the design's unit (degrees), converted once by the layer.
    assert summary["beta_in"] == pytest.approx(12, abs=1e-5)
    assert metrics["beta_in_design"][0] == pytest.approx(12, abs=1e-5)


def test_a_blade_of_one_span_and_sections_at_fractions(tmp_path):
    one = corvane.Blade.from_file(EXAMPLE.parents[1] / "designs" / "one-span.toml", points=20)
    assert [s["span"] for s in one.sections()] == [0]
    one.write(tmp_path / "one")
    assert sorted(p.name for p in (tmp_path / "one").iterdir()) == [
        "metrics.csv", "passage.csv", "profile.curve", "sections.csv", "summary.txt"]
    assert np.isnan(one.metrics()["passage"]["area"]).all()
    with pytest.raises(corvane.DesignError, match="no solid"):
        one.write(tmp_path / "solid", step=True)
    # A channel design asked for one span, and sections at any fractions.
    rotor = corvane.Blade.from_file(ROTOR, points=20)
    design = rotor.design
    design["blade"]["spans"] = [0.5]
    half = corvane.Blade(design, points=20, base_dir=rotor.base_dir)
    assert [s["span"] for s in half.sections()] == [0.5]
    at = rotor.sections([0.1, 0.5])
    assert [s["span"] for s in at] == [0.1, 0.5]
    np.testing.assert_array_equal(at[1]["X"], half.sections()[0]["X"])


def test_the_schema_is_the_layers():
    keys = {k["path"]: k for k in corvane.schema()}
    assert keys["thickness.s_max"]["min"] == 0.1 and keys["thickness.s_max"]["max"] == 0.9
    assert keys["span[].angles.beta_in"]["kind"] == "angle" and keys["blade.count"]["required"]
    assert keys["edges.trailing"]["words"] == ["round", "cut"]
    assert corvane.key_help("span.0.thickness.s_max").startswith(
        "span[].thickness.s_max: fraction, [0.1, 0.9]")
    with pytest.raises(corvane.DesignError, match="did you mean beta_out"):
        corvane.key_help("angles.beta_ot")


def test_a_missing_file_is_file_not_found_by_its_kind(tmp_path):
    # The design file, or a table file it names: FileNotFoundError from the error's kind, not
    # from the system's words (which differ by platform and language).
    with pytest.raises(FileNotFoundError) as missing:
        corvane.Blade.from_file(tmp_path / "none.toml")
    assert isinstance(missing.value, corvane.DesignError) and missing.value.kind == "missing file"
    text = EXAMPLE.read_text().replace('meanline = "meanline.csv"', 'meanline = "gone.csv"')
    (tmp_path / "blade.toml").write_text(text)
    with pytest.raises(FileNotFoundError, match="span\\[1\\].meanline"):
        corvane.Blade.from_file(tmp_path / "blade.toml")
    with pytest.raises(corvane.DesignError) as broken:
        corvane.Blade({"blade": {"count": 0}})
    assert not isinstance(broken.value, FileNotFoundError) and broken.value.kind == "rule"


def test_a_table_designs_angles_come_back_as_written():
    # Stored as binary32 radians, written back as the fewest digits that read back to them:
    # 12, not 12.000000333930423.
    design = tomllib.loads(corvane.Blade.from_file(EXAMPLE, points=20).source())
    given = tomllib.loads(EXAMPLE.read_text())
    for ours, theirs in zip(design["span"], given["span"]):
        assert ours["angles"]["Beta"] == theirs["angles"]["Beta"]


def _serve(command, design, points):
    """`corvane serve` on a design: (process, address)."""
    import re
    import subprocess
    process = subprocess.Popen([command, "serve", str(design), "--points", str(points)],
                               stdout=subprocess.PIPE, text=True)
    match = re.search(r"is at (http://[\d.]+:\d+/)", process.stdout.readline())
    assert match
    return process, match[1]


@pytest.mark.parametrize("example", [EXAMPLE, ROTOR, STAGE], ids=["tables", "channel", "stage"])
def test_every_front_writes_the_same_bytes_for_the_same_request(tmp_path, example):
    # The same request from the command, the module and the page's downloads (the design's
    # own spans, 30 points, the solid; 7 spans from the command and the module too): every
    # file the same bytes.
    import os
    import signal
    import subprocess
    import urllib.request
    command = os.environ.get("CORVANE_COMMAND")
    if not command:
        pytest.skip("the corvane command is not built here")
    blade = corvane.Blade.from_file(example, points=30)
    for spans in (0, 7):
        ask = ["--spans", str(spans)] if spans else []
        subprocess.run([command, "blade", str(example), "-o", str(tmp_path / f"command{spans}"),
                        "--points", "30", "--step", *ask], check=True, capture_output=True)
        blade.write(tmp_path / f"module{spans}", spans=spans, step=True)
        names = sorted(p.name for p in (tmp_path / f"command{spans}").iterdir())
        assert names == sorted(p.name for p in (tmp_path / f"module{spans}").iterdir())
        assert "blade.step" in names and ("resolved.toml" in names) == (example != EXAMPLE)
        for name in names:
            assert (tmp_path / f"command{spans}" / name).read_bytes() == \
                (tmp_path / f"module{spans}" / name).read_bytes(), (spans, name)
    process, address = _serve(command, example, 30)
    try:
        for name in sorted(p.name for p in (tmp_path / "command0").iterdir()):
            with urllib.request.urlopen(f"{address}api/files/{name}") as answer:
                assert answer.read() == (tmp_path / "command0" / name).read_bytes(), name
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(timeout=30)
        process.stdout.close()


@pytest.mark.parametrize("example", [EXAMPLE, ROTOR], ids=["tables", "channel"])
def test_every_csv_opens_as_one_table_in_pandas_and_numpy(tmp_path, example):
    pandas = pytest.importorskip("pandas")
    corvane.Blade.from_file(example, points=20).write(tmp_path / "out", spans=4)
    tables = sorted((tmp_path / "out").glob("*.csv"))
    assert [p.name for p in tables] == ["metrics.csv", "passage.csv", "sections.csv"]
    for path in tables:
        lines = path.read_text().splitlines()
        names = lines[0].split(",")
        frame = pandas.read_csv(path)
        assert list(frame.columns) == names and len(frame) == len(lines) - 1, path.name
        array = np.genfromtxt(path, delimiter=",", names=True)
        assert len(array.dtype.names) == len(names) and len(array) == len(lines) - 1, path.name
    sections = pandas.read_csv(tmp_path / "out" / "sections.csv")
    assert list(sections.columns) == ["span", "side", "index", "S", "Mp", "M", "Z", "R", "Theta",
                                      "X", "Y"]
    assert "area [mm^2]" in pandas.read_csv(tmp_path / "out" / "passage.csv").columns


def test_metrics_are_arrays_per_span_as_metrics_csv_has_them(tmp_path):
    blade = corvane.Blade.from_file(EXAMPLE, points=40)
    m = blade.metrics(spans=5)
    np.testing.assert_array_equal(m["span"], [0, 0.25, 0.5, 0.75, 1])
    assert m["throat"].shape == m["o_s"].shape == m["throat_blade"]["Theta"].shape == (5,)
    np.testing.assert_allclose(m["o_s"], m["throat"] / m["throat_pitch"])
    assert m["passage"]["gap"].shape == (5, 51) and m["passage"]["area"].shape == (51,)
    # The given spans state their thickness; the blended ones do not.
    assert not np.isnan(m["t_max_design"][0]) and np.isnan(m["t_max_design"][1])
    # Angles in the design's unit, as the file writes them.
    blade.write(tmp_path / "out", spans=5)
    with open(tmp_path / "out" / "metrics.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    np.testing.assert_allclose([float(r["stagger [deg]"]) for r in rows], m["stagger"], rtol=1e-8)
    np.testing.assert_allclose([float(r["throat [mm]"]) for r in rows], m["throat"], rtol=1e-8)


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda d: d["blade"].update(count=0), "blade.count: 0 is not a whole number"),
        (lambda d: d["span"][0]["angles"].update(Beta=[20, 95, 30, 35, 44, 50, 53, 55]),
         "span[0].angles row 2: column Beta: 95 degrees"),
        (lambda d: d["span"][0]["meanline"]["R"].__setitem__(3, float("nan")),
         "span[0].meanline row 4: column R: \"nan\" is not finite"),
        (lambda d: d["span"].reverse(), "does not rise above the span before it"),
    ],
)
def test_bad_designs_raise_design_error(change, message):
    design = tomllib.loads(EXAMPLE.read_text())
    change(design)
    with pytest.raises(corvane.DesignError, match=None) as e:
        corvane.Blade(design, base_dir=EXAMPLE.parent)
    assert message in str(e.value)
    assert isinstance(e.value, ValueError)


SHARED_BAD = sorted((Path(__file__).resolve().parents[2] / "tests" / "data" / "designs" / "bad")
                    .glob("*.toml"))


@pytest.mark.parametrize("path", SHARED_BAD, ids=lambda p: p.stem)
def test_the_shared_bad_designs_raise_design_error(path):
    # The cases every suite reads: the message the file's second line names.
    message = path.read_text().splitlines()[1].removeprefix("# refused: ")
    with pytest.raises(corvane.DesignError) as e:
        corvane.Blade(path)
    assert message in str(e.value)


@pytest.mark.parametrize(
    "args, message",
    [
        (dict(z=[0, 3], r=[1, 0], s=[0, 1], beta=[0.5, 0.5]),
         "meanline index 1: column R: 0 is not above 0"),
        (dict(z=[0, 3], r=[1, 5], s=[0, float("nan")], beta=[0.5, 0.5]),
         "angles index 1: column S: \"nan\" is not finite"),
        (dict(z=[0, 3], r=[1, 5], s=[0, 1], beta=[0.5, 1.6]),
         "angles index 1: column Beta: 91.6732 degrees"),
        (dict(z=[0, 3], r=[1, 5], s=[0, 0.6, 0.5, 1], theta=[0, 1, 2, 3]),
         "angles indexes 1,2: S falls"),
        (dict(z=[0, 3], r=[1, 5], s=[0, 1], beta=[0.5, 0.5], theta=[0, 1]),
         "give exactly one of beta and theta"),
    ],
)
def test_camber_line_checks_its_arrays(args, message):
    with pytest.raises(corvane.DesignError) as e:
        corvane.camber_line(**args)
    assert message in str(e.value)


def test_plot(tmp_path):
    import matplotlib
    import matplotlib.figure

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = corvane.Blade.from_file(EXAMPLE, points=40).plot()
    fig.savefig(tmp_path / "blade.png")
    assert (tmp_path / "blade.png").stat().st_size > 10000
    # A figure of its own, not in pyplot's state: a notebook shows it once.
    assert isinstance(fig, matplotlib.figure.Figure) and plt.get_fignums() == []


def test_write_the_solid(tmp_path):
    blade = corvane.Blade.from_file(EXAMPLE, points=30)
    try:
        blade.write(tmp_path / "cad", step=True, stl=True)
    except corvane.DesignError as e:
        if "built without" in str(e):
            pytest.skip("corvane was built without the CAD export")
        raise
    assert (tmp_path / "cad" / "blade.step").read_text().startswith("ISO-10303-21;")
    assert (tmp_path / "cad" / "blade.stl").stat().st_size > 1000
    assert not (tmp_path / "cad" / "blade.iges").exists()


def test_a_parameter_varied_over_variants():
    # The channel design as data: one number changed, the blade rebuilt without files.
    design = tomllib.loads(ROTOR.read_text())
    wraps = []
    for beta_out in np.linspace(10, 40, 100):
        design["angles"]["beta_out"] = float(beta_out)
        wraps.append(corvane.Blade(design, points=40).summary()[0]["wrap"])
    # Less turning towards the outlet angle, more wrap at the hub.
    assert all(b > a for a, b in zip(wraps, wraps[1:]))


def test_the_design_as_data_pickles_and_saves(tmp_path):
    import pickle

    blade = corvane.Blade.from_file(ROTOR, points=30)
    assert blade.design["angles"]["front"] == 0.3
    # One value changed, rebuilt without files; the blade itself unchanged.
    changed = blade.with_value("angles.beta_out", 20.0)
    assert changed.summary()[-1]["beta_out"] != blade.summary()[-1]["beta_out"]
    assert blade.design["angles"]["beta_out"] != 20.0
    # A blade travels as its source form and comes back to the bit.
    back = pickle.loads(pickle.dumps(blade))
    for a, b in zip(blade.sections(), back.sections()):
        np.testing.assert_array_equal(a["Theta"], b["Theta"])
    assert "30 points per side" in repr(back) and "24 blades" in repr(back)
    # Saved, it reads back to the same blade.
    blade.save(tmp_path / "saved.toml")
    again = corvane.Blade.from_file(tmp_path / "saved.toml", points=30)
    assert again.source() == blade.source()
    # The table impeller keeps its CSV table a file name.
    tables = corvane.Blade.from_file(EXAMPLE, points=20)
    assert 'meanline = "meanline.csv"' in tables.source()
    assert tables.with_value("span.0.span", 0.0).summary() == tables.summary()


def test_the_modules_manners(tmp_path):
    # A path as well as a dict; a missing file is a FileNotFoundError.
    for design in (str(ROTOR), ROTOR):
        assert corvane.Blade(design, points=20).blade_count == 24
    with pytest.raises(FileNotFoundError) as e:
        corvane.Blade(tmp_path / "none.toml")
    assert isinstance(e.value, corvane.DesignError)
    # `from corvane import *` leaves the built-in OverflowError alone.
    names = {}
    exec("from corvane import *", names)
    assert "OverflowError" not in names and corvane.OverflowError is not OverflowError
    # The summary in snake_case and the design's angle unit, as the files are; the old key
    # answers with a warning for one release.
    blade = corvane.Blade(EXAMPLE, points=20)
    hub = blade.summary()[0]
    assert hub["beta_out"] == pytest.approx(52, abs=1e-5)
    with pytest.warns(DeprecationWarning, match="max_mp"):
        assert hub["MaxMp"] == hub["max_mp"]
    blade.write(tmp_path / "out")
    rows = (tmp_path / "out" / "sections.csv").read_text().splitlines()
    header = rows.index("span,side,index,S,Mp,M,Z,R,Theta,X,Y")
    first = rows[header + 1].split(",")
    assert float(first[8]) == pytest.approx(blade.sections()[0]["Theta"][0], abs=1e-6)
    # The layer's own words for its parameters, not the command's flags.
    with pytest.raises(corvane.DesignError, match="^spans: 1 is below 2"):
        blade.sections(1)


def test_a_tip_gap_and_the_mesher_files_are_written_as_the_command_writes_them(tmp_path):
    # The axial rotor with a gap from 0.4 at the leading edge to 0.6 at the trailing edge.
    import os
    import subprocess
    text = ROTOR.read_text().replace("[blade]\n", "[blade]\ntip_gap = { le = 0.4, te = 0.6 }\n", 1)
    design = tmp_path / "gap.toml"
    design.write_text(text)
    blade = corvane.Blade.from_file(design, points=30)
    assert blade.tip_gap == pytest.approx((0.4, 0.6), abs=0.01)
    assert corvane.Blade.from_file(ROTOR).tip_gap is None
    assert "tip gap: " in blade.summary_text()
    command = os.environ.get("CORVANE_COMMAND")
    if not command:
        pytest.skip("the corvane command is not built here")
    subprocess.run([command, "blade", str(design), "-o", str(tmp_path / "command"), "--points",
                    "30", "--geomturbo"], check=True, capture_output=True)
    blade.write(tmp_path / "module", geomturbo=True)
    assert (tmp_path / "module" / "blade.geomTurbo").read_text().count("NITipGap") == 2
    for path in (tmp_path / "command").iterdir():
        assert path.read_bytes() == (tmp_path / "module" / path.name).read_bytes(), path.name


def test_saving_over_its_own_file_changes_only_what_changed(tmp_path):
    own = tmp_path / "blade.toml"
    text = ROTOR.read_text()
    own.write_text(text)
    blade = corvane.Blade.from_file(own, points=20)
    blade.save(own)
    assert own.read_text() == text  # unchanged: the same bytes, comments and all
    blade.with_value("angles.front", 0.25).save(own)
    assert own.read_text() == text.replace("front = 0.3\n", "front = 0.25\n")
    # Elsewhere it is the source form.
    blade.save(tmp_path / "other.toml")
    assert (tmp_path / "other.toml").read_text() == blade.source()
