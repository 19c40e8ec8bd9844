"""NumPy and matplotlib conveniences over the object API; every rule stays in the core."""

from __future__ import annotations

import numpy as np

from ._core import ADat, ADef, MDat, MDef


def _ipoints(definition, ipoints):
    if ipoints is not None:
        definition.IPoints = ipoints


def meanline_from_arrays(z, r, ipoints: int | None = None) -> MDef:
    """An MDef whose control points are (z[i], r[i])."""
    z = np.asarray(z, dtype=float)
    r = np.asarray(r, dtype=float)
    if z.shape != r.shape or z.ndim != 1:
        raise ValueError("z and r must be one-dimensional arrays of one length")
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


def camber_line(z, r, s, beta=None, theta=None, le_theta: float = 0.0,
                ipoints: int | None = None) -> dict[str, np.ndarray]:
    """The camber line of the ``corvane camber`` command, as arrays.

    The meanline (z, r) gives MaxMp; the angle distribution (s with beta, or s with theta,
    radians) is converted with ComputeTheta or ComputeBeta; every resampled angle point is
    placed on the meanline at Mp = S * MaxMp. Returns S, Mp, M, Z, R, Theta, Beta, X, Y with
    X = R cos Theta and Y = R sin Theta.
    """
    meanline = meanline_from_arrays(z, r, ipoints)
    max_mp = meanline.MaxMp()
    angles = angles_from_arrays(s, beta, theta, max_mp=max_mp, le_theta=le_theta, ipoints=ipoints)
    if beta is not None:
        angles.ComputeTheta()
    else:
        angles.ComputeBeta()
    a = resampled(angles)
    mp = (a["S"].astype(np.float64) * np.float64(np.float32(max_mp))).astype(np.float32)
    on_line = [meanline.InterpMp(float(v)) for v in mp]
    out = {
        "S": a["S"],
        "Mp": mp,
        "M": np.array([p.M for p in on_line], dtype=np.float32),
        "Z": np.array([p.Z for p in on_line], dtype=np.float32),
        "R": np.array([p.R for p in on_line], dtype=np.float32),
        "Theta": a["Theta"],
        "Beta": a["Beta"],
    }
    radius = out["R"].astype(np.float64)
    angle = out["Theta"].astype(np.float64)
    out["X"] = radius * np.cos(angle)
    out["Y"] = radius * np.sin(angle)
    return out


def plot_camber(camber: dict[str, np.ndarray], meanline: MDef | None = None, figure=None):
    """Draws a camber line (from ``camber_line``) like the command's plot: the meridional
    view, Beta and Theta against m' (degrees), and the camber line seen along the axis.
    Returns the matplotlib figure."""
    import matplotlib.pyplot as plt

    fig = figure or plt.figure(figsize=(12, 9))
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
