import gc
import resource

import pytest

import corvane

# Runaway work fails instead of taking the machine: 8 GiB of address space for the run.
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))


@pytest.fixture(autouse=True)
def no_live_objects():
    """Every test ends with no live component object (tests hold none in fixtures)."""
    yield
    gc.collect()
    assert corvane.live_objects() == 0
