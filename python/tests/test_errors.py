"""The numbered errors as Python exceptions."""

import builtins

import pytest

import corvane


@pytest.mark.parametrize("cls, number, builtin", [
    (corvane.OverflowError, 6, builtins.OverflowError),
    (corvane.SubscriptError, 9, IndexError),
    (corvane.DivisionByZeroError, 11, ZeroDivisionError),
    (corvane.ObjectNotSetError, 91, None),
    (corvane.OutOfStackSpaceError, 28, RecursionError),
])
def test_error_classes(cls, number, builtin):
    assert issubclass(cls, corvane.Error)
    assert issubclass(corvane.Error, Exception)
    assert cls.number == number
    assert cls.__module__ == "corvane"
    if builtin:
        assert issubclass(cls, builtin)


def test_errors_raised_by_the_core():
    p = corvane.ADat()
    p.Theta, p.Beta = 0, 1
    with pytest.raises(corvane.DivisionByZeroError) as info:
        p.Divf(3)
    assert info.value.number == 11
    assert p.Theta == float("inf") and p.Beta == 1  # stored before the test, nothing rolled back
    with pytest.raises(corvane.OverflowError):
        corvane.ADat().Divf(0)  # 0 / 0
    with pytest.raises(corvane.ObjectNotSetError) as info:
        corvane.ADat().Plus(None)
    assert info.value.number == 91
    with pytest.raises(corvane.ObjectNotSetError):
        corvane.MDef().MaxMp()
    one = corvane.MDef()
    one.Add(corvane.MDat())
    with pytest.raises(corvane.DivisionByZeroError):
        one.MaxMp()
    assert one.Dirty
