import gc

import pytest

import corvane


@pytest.fixture(autouse=True)
def no_live_objects():
    """Every test ends with no live component object (tests hold none in fixtures)."""
    yield
    gc.collect()
    assert corvane.live_objects() == 0
