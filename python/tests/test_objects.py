"""The object API: names, creation, properties, identity and the conversions at the limits."""

import math
import struct

import pytest

import corvane


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


MEMBERS = {
    "ADat": ["Copy", "Beta", "Theta", "S", "Plus2", "Minus", "Minus2", "Div2", "Plus", "Plusf",
             "Mult", "Div", "Multf", "Divf"],
    "MDat": ["Copy", "Z", "R", "Mp", "M", "S", "Dist", "Plus2", "Minus", "Minus2", "Div", "Div2",
             "Plus", "Plusf", "Mult", "Multf", "Divf"],
    "ADatArr": ["Dirty", "Count", "ItemAt", "Add", "Setup", "FindIndexFromS", "Clear"],
    "MDatArr": ["Dirty", "Count", "ItemAt", "Add", "Setup", "FindIndexFromS", "FindIndexFromMp",
                "Clear"],
    "ADef": ["Count", "ItemAt", "IntItemAt", "Add", "Setup", "InterpS", "LETheta", "ComputeTheta",
             "ComputeBeta", "Dirty", "IPoints", "MaxMp", "MaxTheta"],
    "MDef": ["Count", "ItemAt", "IntItemAt", "Add", "Setup", "InterpS", "FindSFromMp", "InterpMp",
             "MaxMp", "Dirty", "IPoints"],
}


@pytest.mark.parametrize("name", sorted(MEMBERS))
def test_classes_have_every_member_with_a_docstring(name):
    cls = getattr(corvane, name)
    assert cls.__doc__
    for member in MEMBERS[name]:
        assert hasattr(cls, member), member
        assert getattr(cls, member).__doc__, member
    assert isinstance(corvane.create(name), cls)
    assert isinstance(corvane.create("CorvaneCommon121." + name), cls)


def test_create_rejects_unknown_names():
    with pytest.raises(ValueError):
        corvane.create("Dat")


def test_stubs_name_every_public_member():
    import ast
    import pathlib

    stub = ast.parse((pathlib.Path(corvane.__file__).parent / "_core.pyi").read_text())
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    for name, members in MEMBERS.items():
        declared = {getattr(n, "name", None) for n in classes[name].body} | {
            n.target.id for n in classes[name].body if isinstance(n, ast.AnnAssign)}
        assert set(members) <= declared, name


def test_properties_and_read_only_counts():
    p = corvane.MDat()
    assert (p.S, p.M, p.Mp, p.R, p.Z) == (0, 0, 0, 0, 0)
    p.Z, p.R = 3, 4
    assert p.Dist(corvane.MDat()) == 5
    d = corvane.ADef()
    assert (d.Count, d.IPoints, d.Dirty, d.LETheta, d.MaxMp) == (0, 100, True, 0, -1)
    with pytest.raises(AttributeError):
        d.Count = 3
    d.Dirty = False
    assert d.Dirty is False


def test_the_same_object_comes_back():
    d = corvane.ADef()
    p = corvane.ADat()
    d.Add(p)
    assert d.ItemAt(0) is p
    lst = corvane.ADatArr()
    lst.Add(None)
    lst.Add(p)
    assert lst.Count == 2
    assert lst.ItemAt(0) is None
    assert lst.ItemAt(1) is p
    assert lst.ItemAt(2) is None and lst.ItemAt(-1) is None


def test_empty_variant_results_are_none():
    a, b = corvane.MDat(), corvane.MDat()
    b.M = b.Mp = b.R = b.Z = 2
    assert a.Div(b) is None
    assert a.Div2(b, b) is None


@pytest.mark.parametrize("value, stored", [
    (0.1, single(0.1)),
    (3.4028235e38, 3.4028234663852886e38),
    (3.40282356e38, 3.4028234663852886e38),  # below the midpoint to the next power of 2
    (1e-50, 0.0),
    (math.inf, math.inf),
    (-math.inf, -math.inf),
    (7, 7.0),
])
def test_floats_become_singles(value, stored):
    p = corvane.ADat()
    p.Theta = value
    assert p.Theta == stored


@pytest.mark.parametrize("value", [3.4028235677973366e38, 3.5e38, -1e39, 1e300])
def test_finite_floats_beyond_binary32_overflow(value):
    p = corvane.ADat()
    with pytest.raises(corvane.OverflowError) as info:
        p.S = value
    assert info.value.number == 6
    with pytest.raises(corvane.OverflowError):
        p.Multf(value)


def test_nan_passes():
    p = corvane.ADat()
    p.Beta = math.nan
    assert math.isnan(p.Beta)


@pytest.mark.parametrize("value, ok", [
    (32767, True), (-32768, True), (32768, False), (-32769, False), (10**30, False)])
def test_integers_are_16_bit(value, ok):
    d = corvane.MDef()
    lst = corvane.MDatArr()
    if ok:
        d.IPoints = value
        assert d.IPoints == value
        assert lst.ItemAt(value) is None
    else:
        with pytest.raises(corvane.OverflowError):
            d.IPoints = value
        with pytest.raises(corvane.OverflowError):
            lst.ItemAt(value)
