"""NumPy and matplotlib conveniences over the object API and the design layer; every rule
stays in the C++ code (the core and its design layer)."""

from __future__ import annotations

import copy
import json
import math
import os
import re
import tomllib
from pathlib import Path

import numpy as np

import warnings

from ._core import (DEFAULT_POINTS, DEFAULT_STL_TOLERANCE, ADat, ADef, DesignError, MDat, MDef,
                    _Blade, _check_angles, _check_key, _check_meanline, _figures, _schema_json,
                    camber_line)
from . import _core


def schema() -> list[dict]:
    """Every key a design may give, as the design layer states it: ``path`` (canonical, a list
    of tables as ``span[]``), ``kind`` (group, number, count, fraction, angle, length, table,
    choice, text), ``unit`` ("length" or "angle": the design's own; "" otherwise), ``min`` and
    ``max`` (None where unbounded; angles in degrees), ``min_open``/``max_open``,
    ``default`` (as the source form writes it, "" for none), ``required``, ``over_span`` (may
    vary over the span), ``list``, ``words`` (a choice's words, a table's columns) and
    ``description``."""
    return json.loads(_schema_json())["keys"]


def figures() -> list[dict]:
    """Every figure a span reports, as the design layer states it: ``key`` (its name in
    ``metrics()`` and ``summary()``; "a.b" is ``metrics()["a"]["b"]``), ``column`` (its
    metrics.csv column, "" for none), ``title``, ``unit`` ("length", "angle", "area" in the
    design's units, "" for none), ``measured`` (in ``metrics()``) and ``summary`` (in
    ``summary()``)."""
    return _figures()


def key_help(key: str) -> str:
    """One line about a key of a design (``"angles.beta_out"``, ``"span[0].thickness.s_max"``):
    its kind, unit, range, default and meaning. DesignError for a path that names no key."""
    _check_key(key)
    path = re.sub(r"\[\d+\]", "[]", re.sub(r"\.(\d+)(?=\.|$)", r"[\1]", key))
    by_path = {k["path"]: k for k in schema()}
    while path not in by_path:
        path = re.sub(r"(\[\]|\.[^.]*)$", "", path)
    k = by_path[path]
    text = f"{k['path']}: {k['kind']}"
    if k["unit"]:
        text += f" ({k['unit']} unit)"
    if k["min"] is not None or k["max"] is not None:
        lo = "" if k["min"] is None else ("(" if k["min_open"] else "[") + f"{k['min']:g}"
        hi = "" if k["max"] is None else f"{k['max']:g}" + (")" if k["max_open"] else "]")
        text += f", {lo or '(-inf'}, {hi or 'inf)'}"
    if k["words"]:
        text += ", " + " | ".join(k["words"])
    if k["default"]:
        text += f", default {k['default']}"
    if k["required"]:
        text += ", required"
    return text + f": {k['description']}"


class DesignFileNotFoundError(DesignError, FileNotFoundError):
    """A design file (or a table it names) that does not exist."""


class _Summary(dict):
    """One span's summary: snake_case keys; the old names answer for one release, with a
    DeprecationWarning."""

    _OLD = {"MaxMp": "max_mp", "t_max": "t_max_design"}

    def __getitem__(self, key):
        if key in self._OLD:
            warnings.warn(f"summary key {key!r} is now {self._OLD[key]!r}", DeprecationWarning,
                          stacklevel=2)
            key = self._OLD[key]
        return super().__getitem__(key)


def _ipoints(definition, ipoints):
    if ipoints is not None:
        definition.IPoints = ipoints


def meanline_from_arrays(z, r, ipoints: int | None = None) -> MDef:
    """An MDef whose control points are (z[i], r[i]), checked as the command checks a meanline
    table (finite, R > 0, at least two points); DesignError names the offending index."""
    z = np.asarray(z, dtype=float)
    r = np.asarray(r, dtype=float)
    if z.shape != r.shape or z.ndim != 1:
        raise ValueError("z and r must be one-dimensional arrays of one length")
    _check_meanline(z, r)
    meanline = MDef()
    for zi, ri in zip(z, r):
        p = MDat()
        p.Z = zi
        p.R = ri
        meanline.Add(p)
    _ipoints(meanline, ipoints)
    return meanline


def angles_from_arrays(s, beta=None, theta=None, max_mp: float | None = None,
                       le_theta: float = 0.0, ipoints: int | None = None) -> ADef:
    """An ADef whose control points are (s[i], beta[i]) or (s[i], theta[i]), in radians."""
    if (beta is None) == (theta is None):
        raise ValueError("give exactly one of beta and theta")
    s = np.asarray(s, dtype=float)
    values = np.asarray(beta if beta is not None else theta, dtype=float)
    if s.shape != values.shape or s.ndim != 1:
        raise ValueError("s and the angles must be one-dimensional arrays of one length")
    _check_angles(s, values, "Beta" if beta is not None else "Theta")
    angles = ADef()
    for si, vi in zip(s, values):
        p = ADat()
        p.S = si
        if beta is not None:
            p.Beta = vi
        else:
            p.Theta = vi
        angles.Add(p)
    if max_mp is not None:
        angles.MaxMp = max_mp
    angles.LETheta = le_theta
    _ipoints(angles, ipoints)
    return angles


def resampled(definition) -> dict[str, np.ndarray]:
    """The resampled points of an MDef (S, M, Mp, Z, R) or ADef (S, Theta, Beta) as arrays,
    as the last Setup left them."""
    names = ("S", "M", "Mp", "Z", "R") if isinstance(definition, MDef) else ("S", "Theta", "Beta")
    rows = []
    i = 0
    while (p := definition.IntItemAt(i)) is not None:
        rows.append([getattr(p, n) for n in names])
        i += 1
    table = np.array(rows, dtype=np.float32).reshape(-1, len(names))
    return {n: table[:, k] for k, n in enumerate(names)}


def plot_camber(camber: dict[str, np.ndarray], meanline: MDef | None = None, figure=None):
    """Draws a camber line (from ``camber_line``) like the command's plot: the meridional
    view, Beta and Theta against m' (degrees), and the camber line seen along the axis.
    Returns the matplotlib figure."""
    # A Figure of its own, outside pyplot's global state: a notebook shows it once.
    from matplotlib.figure import Figure

    fig = figure or Figure(figsize=(12, 9))
    axes = fig.subplots(2, 2)
    merid = axes[0][0]
    if meanline is not None:
        line = resampled(meanline)
        merid.plot(line["Z"], line["R"], lw=2, label="resampled meanline")
    merid.plot(camber["Z"], camber["R"], ".", ms=3, label="camber points")
    merid.set(title="Meridional view", xlabel="Z", ylabel="R", aspect="equal")
    axes[0][1].plot(camber["Mp"], np.degrees(camber["Beta"]), lw=2)
    axes[0][1].set(title="Blade angle", xlabel="m'", ylabel="Beta [deg]")
    axes[1][0].plot(camber["Mp"], np.degrees(camber["Theta"]), lw=2)
    axes[1][0].set(title="Wrap angle", xlabel="m'", ylabel="Theta [deg]")
    axes[1][1].plot(camber["X"], camber["Y"], lw=2)
    axes[1][1].set(title="Camber line seen along the axis", xlabel="X", ylabel="Y", aspect="equal")
    for ax in (merid, *axes[0][1:], *axes[1]):
        ax.grid(True)
    merid.legend()
    fig.tight_layout()
    return fig


def _key_path(key: str) -> list:
    """The parts of a key path: names, and list indices as ints, from ``span[0].angles`` or
    the dotted ``span.0.angles``."""
    parts: list = []
    for segment in key.split("."):
        match = re.fullmatch(r"([^\[\]]*)((?:\[\d+\])*)", segment)
        if not match or (not match[1] and not match[2]):
            raise DesignError(f"{key}: not a key path (names and [index]es, as span[0].angles)")
        if match[1]:
            parts.append(int(match[1]) if match[1].isdigit() else match[1])
        parts += [int(i) for i in re.findall(r"\[(\d+)\]", match[2])]
    return parts


def _missing_file(e: DesignError) -> DesignError:
    """A "missing file" DesignError as the DesignFileNotFoundError it is, its fields kept;
    any other as it stands."""
    if getattr(e, "kind", None) != "missing file":
        return e
    missing = DesignFileNotFoundError(str(e))
    for field in ("kind", "file", "key", "row", "rule"):
        setattr(missing, field, getattr(e, field, None))
    return missing


def _load(path: str, points: int) -> _Blade:
    try:
        return _Blade.from_file(path, points)
    except DesignError as e:
        raise _missing_file(e) from None


def _restore(text: str, name: str, base_dir: str, points: int) -> "Blade":
    blade = Blade(_Blade(text, name, base_dir, points), base_dir=base_dir)
    return blade


class Blade:
    """The whole blade of a design, computed by the same C++ design layer as ``corvane blade``.

    ``Blade(design)`` takes the design file's content as a dict (the same keys and tables;
    tables as dicts of column arrays, or CSV file names relative to ``base_dir``);
    ``Blade.from_file(path)`` reads a design file. ``points`` is the number of points on each
    side of a section. A design that breaks a rule raises ``corvane.DesignError`` (a
    ``ValueError``) naming the key, the row and the rule.
    """

    def __init__(self, design: dict | str | os.PathLike, points: int = DEFAULT_POINTS,
                 base_dir: str | os.PathLike = "."):
        self._base_dir = os.fspath(base_dir)
        self._origin: str | None = None  # the design file it was read from, if one
        if isinstance(design, (str, os.PathLike)):
            # A path: the design file, read as from_file reads it.
            path = os.fspath(design)
            self._base_dir = os.path.dirname(path) or "."
            self._blade = _load(path, int(points))
            self._design = None
            self._origin = path
        elif isinstance(design, _Blade):
            self._blade = design
            self._design = None
        else:
            self._blade = _Blade.from_data(design, "design", self._base_dir, int(points))
            self._design = copy.deepcopy(design)

    @classmethod
    def from_file(cls, path: str | os.PathLike, points: int = DEFAULT_POINTS) -> "Blade":
        return cls(path, points)

    @property
    def design(self) -> dict:
        """The design as data, a copy: the same keys and tables as the design file. Change a
        value and build again with ``Blade(design, base_dir=blade.base_dir)``, or use
        :meth:`with_value`."""
        if self._design is None:
            self._design = tomllib.loads(self._blade.source())
        return copy.deepcopy(self._design)

    @property
    def base_dir(self) -> str:
        """The folder that CSV tables of the design are named relative to."""
        return self._base_dir

    @property
    def points(self) -> int:
        return self._blade.points

    def with_value(self, key: str, value) -> "Blade":
        """A copy of this blade with one value of its design changed, rebuilt without files:
        ``key`` is the value's key path as the design layer's messages name it, such as
        ``"angles.beta_out"``, ``"span[0].thickness"`` or ``"channel.hub.R[2]"``; the dotted
        form ``"span.0.thickness"`` names the same value."""
        _check_key(key)
        design = self.design
        *parents, last = _key_path(key)
        node = design
        try:
            for part in parents:
                node = node[part]
            # A key the design leaves out (to its default) may be given: the schema knows it.
            if isinstance(last, int) and not isinstance(node, list):
                raise TypeError(last)
            node[last] = value
        except (KeyError, IndexError, TypeError):
            raise DesignError(f"{key}: no such value in the design") from None
        changed = Blade(design, points=self.points, base_dir=self._base_dir)
        changed._origin = self._origin  # saved over that file, it keeps the file's text
        return changed

    def source(self) -> str:
        """The design in its source form, as TOML that reads back to the same design (CSV
        tables stay file names; comments are not kept)."""
        return self._blade.source()

    def save(self, path: str | os.PathLike) -> None:
        """Writes the design to ``path``, whole or not at all: over the design file it was
        read from (or a blade made from it with :meth:`with_value`), only the values that
        changed, the file's comments, order and left-out keys kept (as the design page saves);
        anywhere else its source form."""
        path = os.fspath(path)
        own = (self._origin is not None and os.path.exists(path)
               and os.path.samefile(path, self._origin))
        self._blade.save(path, own)

    def __reduce__(self):
        # A blade travels as its design's source form, which rebuilds it to the bit.
        return (_restore, (self._blade.source(), self._blade.path, self._base_dir, self.points))

    def __repr__(self) -> str:
        unit = "deg" if self._blade.degrees else "rad"
        return (f"<corvane.Blade {self._blade.path!r}: {self.blade_count} blades, "
                f"{self._blade.span_count} spans, {self.points} points per side, "
                f"lengths in {self._blade.length_unit}, angles in {unit}>")

    @property
    def blade_count(self) -> int:
        return self._blade.blade_count

    @property
    def tip_gap(self) -> tuple[float, float] | None:
        """A channel design's tip gap as built: the tip section's leading and trailing edge
        distances from the shroud (length units), as summary.txt states them; None without
        a gap."""
        gap = self._blade.tip_gap
        return None if gap is None else (gap[0], gap[1])

    def sections(self, spans=0) -> list[dict]:
        """The sections hub to shroud (the given spans; ``spans`` evenly; or, given a list of
        span fractions, at each of them): each a dict with ``span``, ``side`` (a list of "le",
        "pressure", "te", "suction") and the arrays S, Mp, M, Z, R, Theta, X, Y of its closed
        loop; Theta in the design's angle_unit, as sections.csv has it."""
        if isinstance(spans, (int, np.integer)) and not isinstance(spans, bool):
            return self._blade.sections(int(spans), True)
        return self._blade.sections_at([float(f) for f in spans])

    def summary(self) -> list[dict]:
        """Per given span, the summary's figures (``corvane`` names them in one table: span,
        max_mp, wrap, beta_in, beta_out, t_min, t_max_design, chord, pitch, solidity), angles
        in the design's angle_unit as summary.txt has them. ``t_max`` (the law's maximum, now
        ``t_max_design`` as in metrics) and ``MaxMp`` answer for one release with a
        DeprecationWarning."""
        return [_Summary(row) for row in self._blade.summary()]

    def summary_text(self) -> str:
        return self._blade.summary_text()

    def metrics(self, spans: int = 0) -> dict:
        """What a review measures, at the spans written with ``spans`` (as ``sections``): one
        NumPy array over the spans per figure (span, throat, throat_pitch, o_s, t_max, s_t_max,
        le_radius, te_radius, le_wedge, te_wedge, chord, stagger, beta_in, beta_out, camber,
        wrap, pitch, solidity, and the design's own value as NAME_design where it states one,
        NaN elsewhere); ``throat_blade`` and ``throat_next``, the throat's ends, as arrays S,
        Mp, Z, R, Theta; ``passage`` with the S grid and span x S arrays Mp, Z, R, gap,
        blockage, and the area A(S); ``throat_area``. Angles in the design's angle_unit."""
        return self._blade.metrics(int(spans))

    def write(self, dir: str | os.PathLike, spans: int = 0, *, step: bool = False,
              iges: bool = False, stl: bool = False, wheel: bool = False,
              stl_tolerance: float = DEFAULT_STL_TOLERANCE, metrics: bool = True,
              geomturbo: bool = False) -> None:
        """Writes sections.csv, hub.curve, shroud.curve, profile.curve, turbogrid.inf,
        summary.txt and (unless ``metrics`` is false) metrics.csv and passage.csv into ``dir``
        as ``corvane blade`` does, all or nothing; with ``step``, ``iges`` or ``stl`` also the
        solid as blade.step, blade.iges or blade.stl (``wheel``: all blades; ``stl_tolerance``:
        the STL's largest distance from the solid over the chord); with ``geomturbo`` the
        blade row as blade.geomTurbo."""
        self._blade.write(os.fspath(dir), int(spans), bool(step), bool(iges), bool(stl),
                          bool(wheel), float(stl_tolerance), bool(metrics), bool(geomturbo))

    def plot(self, spans: int = 11, figure=None):
        """The review sheet with matplotlib: meridional view, the sections in the conformal
        view, and the blade with its two neighbours seen along the axis. Returns the figure."""
        # A Figure of its own, outside pyplot's global state: a notebook shows it once.
        from matplotlib.figure import Figure

        fig = figure or Figure(figsize=(15, 5))
        merid, conformal, axial = fig.subplots(1, 3)
        hub, shroud = self._blade.contours()
        unit = self._blade.length_unit
        merid.plot(hub["Z"], hub["R"], "k", lw=2, label="hub")
        merid.plot(shroud["Z"], shroud["R"], color="0.4", lw=2, label="shroud")
        sections = self._blade.sections(int(spans), False)  # Theta in radians, for the views
        for end, colour in ((0, "r"), (-1, "b")):
            merid.plot([s["Z"][s["side"].index("pressure") if end == 0 else
                          len(s["side"]) - 1 - s["side"][::-1].index("pressure")] for s in sections],
                       [s["R"][s["side"].index("pressure") if end == 0 else
                          len(s["side"]) - 1 - s["side"][::-1].index("pressure")] for s in sections],
                       colour, lw=2, label="LE" if end == 0 else "TE")
        merid.set(title="Meridional view", xlabel=f"Z [{unit}]", ylabel=f"R [{unit}]", aspect="equal")
        merid.legend(loc="best")
        for s in self._blade.sections(0, False):
            conformal.plot(np.append(s["Mp"], s["Mp"][0]), np.append(s["Theta"], s["Theta"][0]),
                           label=f"span {s['span']:g}")
        conformal.set(title="Sections, conformal view", xlabel="m' [-]", ylabel="Theta [rad]",
                      aspect="equal")
        conformal.legend(loc="best")
        pitch = 2 * np.pi / self.blade_count
        for k, colour in ((0, "r"), (-1, "0.5"), (1, "0.5")):
            for s in sections:
                t = np.append(s["Theta"], s["Theta"][0]) + k * pitch
                r = np.append(s["R"], s["R"][0])
                axial.plot(r * np.cos(t), r * np.sin(t), colour, lw=0.8)
        axial.set(title="Blade and neighbours along the axis", xlabel=f"X [{unit}]",
                  ylabel=f"Y [{unit}]", aspect="equal")
        for ax in (merid, conformal, axial):
            ax.grid(True)
        fig.tight_layout()
        return fig


class FitReport:
    """How far a fitted blade lies from its reference, measured on the rebuilt design: per
    reference section (``sections``, dicts with span, chord, points and the mean, rms and max
    distance in length units), the mid-span meridional length the published figures use, the
    warnings, and fit.csv's text (``csv``)."""

    def __init__(self, report: dict):
        self.sections: list[dict] = report["sections"]
        self.midspan_length: float = report["midspan_length"]
        self.warnings: list[str] = report["warnings"]
        self.csv: str = report["csv"]
        self._summary: str = report["summary"]
        #: The mean distance over every reference point (length units).
        self.mean: float = report["mean"]
        #: The largest distance of any reference point (length units).
        self.max: float = report["max"]

    def __str__(self) -> str:
        return self._summary

    def __repr__(self) -> str:
        return f"<corvane.FitReport: {self._summary.strip()}>"


def fit(reference: str | os.PathLike, *, hub: str | os.PathLike | None = None,
        shroud: str | os.PathLike | None = None, count: int | None = None,
        units: str | None = None, angle_points: int | None = None,
        shape_points: int | None = None, table: bool = False, rows: int | None = None,
        smoothing: float = 0.0, sections: int = 11, axis: str = "z",
        points: int = DEFAULT_POINTS) -> tuple["Blade", FitReport]:
    """An editable design fitted to an existing blade, as ``corvane fit`` makes it: the
    reference is a folder with profile.curve (and hub.curve, shroud.curve), a profile file, a
    sections CSV, or a STEP or IGES solid (cut into ``sections`` sections on stream surfaces
    between the contours); ``hub`` and ``shroud`` name contour files; ``axis`` ("x", "y" or "z")
    is the files' axis of rotation, which becomes the design's Z. Returns the fitted Blade (its
    ``source()`` is the design file) and the FitReport. A reference that is not a blade raises
    DesignError with the reason."""
    if not hasattr(_core, "_fit"):
        raise DesignError("fit: this build has no fitting (it needs Ceres Solver)")
    kwargs = {}
    for name, value in (("angle_points", angle_points), ("shape_points", shape_points),
                        ("rows", rows)):
        if value is not None:
            kwargs[name] = int(value)
    try:
        source, report = _core._fit(os.fspath(reference), os.fspath(hub) if hub else "",
                                    os.fspath(shroud) if shroud else "", count, units or "",
                                    table=bool(table), smoothing=float(smoothing),
                                    sections=int(sections), axis=str(axis), **kwargs)
    except DesignError as e:
        raise _missing_file(e) from None
    return _restore(source, "design.toml", ".", int(points)), FitReport(report)
