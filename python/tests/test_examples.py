"""The worked examples of the spline, the angle definition and the meanline, through Python,
with the same bits as the C++ tests."""

import math

import pytest

import corvane


def adat(s, theta, beta):
    p = corvane.ADat()
    p.S, p.Theta, p.Beta = s, theta, beta
    return p


def mdat(z, r):
    p = corvane.MDat()
    p.Z, p.R = z, r
    return p


def fitted_spline():
    d = corvane.ADef()
    for p in [(0, 0, 10), (1, 1, 20), (2, 0, 15)]:
        d.Add(adat(*p))
    d.Setup()
    return d


@pytest.mark.parametrize("s, theta, beta, s_lo", [
    (0.5, 0.6875, 16.40625, 0), (1.5, 0.6875, 18.90625, 1), (3, -1, 10, 1), (-1, -1, 0, 0),
    (0, 0, 10, 0), (1, 1, 20, 1), (2, 0, 15, 1)])
def test_spline_worked_example(s, theta, beta, s_lo):
    p = fitted_spline().InterpS(s)
    assert (p.Theta, p.Beta, p.S) == (theta, beta, s_lo)


@pytest.mark.parametrize("controls, before, after, points", [
    (2, 100, 100, 101), (3, 100, 100, 101), (4, 100, 100, 100), (5, 10, 10, 9), (5, 14, 14, 17),
    (11, 5, 10, 11)])
def test_resampling_counts(controls, before, after, points):
    d = corvane.ADef()
    for i in range(controls):
        d.Add(adat(i / (controls - 1), 0, 0))
    d.IPoints = before
    d.Setup()
    assert d.IPoints == after
    assert d.IntItemAt(points - 1) is not None and d.IntItemAt(points) is None


def test_compute_theta_and_beta_at_a_quarter_pi():
    d = corvane.ADef()
    for s in (0, 0.25, 0.5, 0.75, 1):
        d.Add(adat(s, 0, math.pi / 4))
    d.MaxMp, d.LETheta = 2, 0.1
    d.ComputeTheta()
    assert d.MaxTheta() == pytest.approx(2.1, rel=1e-6)
    back = corvane.ADef()
    back.Add(adat(0, 0, 0))
    back.Add(adat(1, 0.5, 0))
    back.MaxMp = 0.5
    back.ComputeBeta()
    assert all(back.IntItemAt(i).Beta == pytest.approx(0.7853982, abs=3e-7) for i in range(101))


def test_two_point_meanline():
    d = corvane.MDef()
    d.Add(mdat(0, 1))
    d.Add(mdat(3, 5))
    total = d.MaxMp()
    assert total == pytest.approx(2.0117, abs=5e-5)
    assert d.IntItemAt(100) is not None and d.IntItemAt(101) is None
    assert d.FindSFromMp(total / 2) == pytest.approx((math.sqrt(5) - 1) / 4, abs=1e-4)
    p = d.InterpMp(total / 2)
    assert (p.R, p.Z) == (pytest.approx(2.2361, abs=1e-4), pytest.approx(0.9271, abs=1e-4))


def test_meanline_length_parameterisation_bits():
    lst = corvane.MDatArr()
    for z, r in [(0, 1), (3, 5), (3, 7)]:
        lst.Add(mdat(z, r))
    lst.Setup()
    assert [lst.ItemAt(i).M for i in range(3)] == [0, 5, 7]
    assert lst.ItemAt(1).Mp == 1.6666666269302368  # 10/6 as a Single
    assert lst.ItemAt(1).S == 0.7142857313156128   # 5/7 as a Single


def test_same_bits_as_the_cpp_typical_request():
    """The C++ suite stores every resampled value of its typical request; Python gives them."""
    import pathlib
    import struct

    expected = pathlib.Path(__file__).parents[2] / "tests" / "expected" / "typical_request.txt"
    bits = lambda v: format(struct.unpack("I", struct.pack("f", v))[0], "x")
    meanline = corvane.MDef()
    zr = [(-20, 30), (-10, 30)]
    for deg in range(0, 91, 15):
        t = math.radians(deg)
        zr.append((40 * math.sin(t), 70 - 40 * math.cos(t)))
    zr += [(40, 80), (40, 90)]
    for z, r in zr:
        meanline.Add(mdat(z, r))
    angles = corvane.ADef()
    for s, b in zip([0, 0.15, 0.35, 0.6, 0.85, 1], [0.50, 0.58, 0.80, 1.02, 1.10, 1.12]):
        angles.Add(adat(s, 0, b))
    angles.MaxMp = meanline.MaxMp()
    angles.LETheta = 0.05
    angles.ComputeTheta()
    lines = []
    i = 0
    while (p := meanline.IntItemAt(i)) is not None:
        lines.append("m " + " ".join(bits(v) for v in (p.S, p.M, p.Mp, p.R, p.Z)))
        i += 1
    i = 0
    while (p := angles.IntItemAt(i)) is not None:
        lines.append("a " + " ".join(bits(v) for v in (p.S, p.Theta, p.Beta)))
        i += 1
    assert "\n".join(lines) + "\n" == expected.read_text()
