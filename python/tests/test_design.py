"""The NumPy conveniences and the absence of leaks."""

import gc
import math

import numpy as np
import pytest

import corvane


def test_camber_line_of_a_constant_blade_angle():
    c = corvane.camber_line([0, 3], [1, 5], [0, 1], beta=[0.5, 0.5], le_theta=0.2)
    assert set(c) == {"S", "Mp", "M", "Z", "R", "Theta", "Beta", "X", "Y"}
    assert len(c["S"]) == 101
    np.testing.assert_allclose(c["Theta"], 0.2 + math.tan(np.float32(0.5)) * c["Mp"], atol=2e-6)
    np.testing.assert_allclose(np.hypot(c["X"], c["Y"]), c["R"], rtol=1e-6)
    # On the cone r = 1 + 0.8 m, m' = 1.25 ln r, up to the 100 chords that measure it.
    np.testing.assert_allclose(c["Mp"], 1.25 * np.log(c["R"]), atol=3e-4)


def test_beta_from_theta():
    c = corvane.camber_line([0, 3], [1, 5], [0, 1], theta=[0, 1.0])
    mp_total = c["Mp"][-1]
    np.testing.assert_allclose(np.tan(c["Beta"]), 1.0 / mp_total, rtol=1e-4)


def test_resampled_arrays_and_builders():
    d = corvane.meanline_from_arrays(np.array([0.0, 1.0, 2.0]), [1, 1.5, 1.8], ipoints=10)
    d.Setup()
    r = corvane.resampled(d)
    assert r["Z"].dtype == np.float32 and len(r["Z"]) == 11
    assert r["S"][-1] == pytest.approx(1)
    with pytest.raises(ValueError):
        corvane.angles_from_arrays([0, 1], beta=[0, 1], theta=[0, 1])
    with pytest.raises(ValueError):
        corvane.meanline_from_arrays([0, 1], [1])


def test_plot(tmp_path):
    import matplotlib
    matplotlib.use("Agg")
    c = corvane.camber_line([0, 3], [1, 5], [0, 0.5, 1], beta=[0.4, 0.5, 0.7])
    fig = corvane.plot_camber(c, corvane.meanline_from_arrays([0, 3], [1, 5]))
    fig.savefig(tmp_path / "c.png")
    assert (tmp_path / "c.png").stat().st_size > 1000


def test_no_leak_over_a_long_loop_of_create_setup_and_failure():
    for i in range(2000):
        d = corvane.MDef()
        d.Add(corvane.MDat())
        p = corvane.MDat()
        p.Z, p.R = 1, 1 + i % 3
        d.Add(p)
        d.IPoints = 4
        d.MaxMp()
        bad = corvane.MDef()
        bad.Add(corvane.MDat())
        with pytest.raises(corvane.DivisionByZeroError):
            bad.MaxMp()
        with pytest.raises(corvane.ObjectNotSetError):
            corvane.ADef().MaxTheta()
        a = corvane.ADat()
        a.Copy(a)
        assert d.ItemAt(1) is p
    del d, p, bad, a
    gc.collect()
    assert corvane.live_objects() == 0
