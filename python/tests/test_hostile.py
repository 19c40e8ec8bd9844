"""The module against careless and hostile callers: no crash, no silent change, clear errors."""

import numpy as np
import pytest

import corvane

CLASSES = [corvane.ADat, corvane.MDat, corvane.ADatArr, corvane.MDatArr, corvane.ADef, corvane.MDef]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize(
    "use",
    [
        lambda o: o.Count if hasattr(type(o), "Count") else o.S,
        lambda o: setattr(o, "Dirty", True),
        lambda o: o.Add(None),
        lambda o: len(o),
        lambda o: list(o),
    ],
    ids=["get", "set", "method", "len", "iter"],
)
def test_objects_made_without_init_raise_type_error(cls, use):
    bare = cls.__new__(cls)
    # Points have no length: for them len() and iter() fail as for any object without one.
    sized = hasattr(cls, "__len__")
    with pytest.raises(TypeError, match="made without __init__" if sized else None):
        use(bare)
    assert "not initialised" in repr(bare)


@pytest.mark.parametrize(
    "value, stored",
    [(np.int64(5), 5), (np.int16(-3), -3), (True, 1), (np.uint8(7), 7)],
)
def test_every_integral_type_is_a_count(value, stored):
    d = corvane.MDef()
    d.IPoints = value
    assert d.IPoints == stored
    assert d.ItemAt(value) is None
    assert corvane.meanline_from_arrays([0, 1], [1, 2], ipoints=value).IPoints == stored


@pytest.mark.parametrize("value", [2.5, "3", None, np.float64(2.0)])
def test_non_integers_are_not_counts(value):
    with pytest.raises(TypeError):
        corvane.MDef().IPoints = value


@pytest.mark.parametrize(
    "value, stored",
    [(np.float32(0.25), 0.25), (np.int64(3), 3.0), (np.longdouble("0.5"), 0.5), ("1.5", 1.5),
     (np.float64("inf"), float("inf"))],
)
def test_every_real_float_takes_is_a_value(value, stored):
    p = corvane.ADat()
    p.S = value
    assert p.S == stored


@pytest.mark.parametrize("value", [10**400, -(10**400), np.longdouble("1e4000"), 1e39])
def test_values_beyond_the_range_overflow(value):
    p = corvane.ADat()
    with pytest.raises(corvane.OverflowError):
        p.S = value
    assert p.S == 0


def test_a_float_conversion_that_raises_passes_its_error_through():
    class Broken:
        def __float__(self):
            raise ValueError("mine")

    p = corvane.ADat()
    with pytest.raises(ValueError, match="mine"):
        p.S = Broken()
    with pytest.raises(ValueError, match="mine"):
        p.Plusf(Broken())


def test_repr_len_and_iteration():
    p = corvane.MDat()
    p.Z, p.R = 1.5, 2
    assert repr(p) == "MDat(Z=1.5, R=2, M=0, Mp=0, S=0)"
    a = corvane.ADat()
    a.S, a.Beta = 0.5, 0.25
    assert repr(a) == "ADat(S=0.5, Theta=0, Beta=0.25)"
    d = corvane.MDef()
    d.Add(p)
    d.Add(None)
    assert repr(d) == "MDef(Count=2, Dirty=True, IPoints=100)"
    assert len(d) == 2 and list(d) == [p, None]
    lst = corvane.ADatArr()
    lst.Add(a)
    assert repr(lst) == "ADatArr(Count=1, Dirty=True)" and list(lst) == [a]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: corvane.meanline_from_arrays([0, 1, 2], [1, 0, 2]),
         "meanline index 1: column R: 0 is not above 0"),
        (lambda: corvane.meanline_from_arrays([0, np.nan], [1, 2]),
         "meanline index 1: column Z: \"nan\" is not finite"),
        (lambda: corvane.angles_from_arrays([0, 1], beta=[0.2, 1.6]),
         "angles index 1: column Beta: 91.6732 degrees"),
        (lambda: corvane.angles_from_arrays([0, 0.7, 0.5], theta=[0, 1, 2]),
         "angles indexes 1,2: S falls from 0.699999988 to 0.5"),
    ],
)
def test_conveniences_check_their_arrays(call, message):
    with pytest.raises(corvane.DesignError) as e:
        call()
    assert message in str(e.value)


@pytest.mark.parametrize("use", [lambda b: b.summary(), lambda b: b.sections(0),
                                 lambda b: b.source(), lambda b: b.blade_count],
                         ids=["summary", "sections", "source", "property"])
def test_a_blade_made_without_init_raises_type_error(use):
    bare = corvane._core._Blade.__new__(corvane._core._Blade)
    with pytest.raises(TypeError, match="made without __init__"):
        use(bare)
