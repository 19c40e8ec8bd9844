"""corvane: meridional meanlines and blade-angle distributions for turbomachinery blades.

The six classes are those of the C++ component, with the same names and numbers::

    import corvane
    meanline = corvane.MDef()
    for z, r in [(0, 1), (3, 5)]:
        p = corvane.MDat()
        p.Z, p.R = z, r
        meanline.Add(p)
    meanline.MaxMp()

NumPy conveniences (``meanline_from_arrays``, ``camber_line``, ``plot_camber``...) are built on
that object API.
"""

from ._core import (
    ADat,
    ADatArr,
    ADef,
    DesignError,
    DivisionByZeroError,
    Error,
    MDat,
    MDatArr,
    MDef,
    ObjectNotSetError,
    OutOfStackSpaceError,
    OverflowError,
    SubscriptError,
    __version__,
    create,
    live_objects,
)
from .design import (
    Blade,
    DesignFileNotFoundError,
    FitReport,
    angles_from_arrays,
    camber_line,
    figures,
    fit,
    key_help,
    meanline_from_arrays,
    plot_camber,
    resampled,
    schema,
)

# OverflowError stays corvane.OverflowError, out of __all__: `from corvane import *` must not
# shadow the built-in.
__all__ = [
    "__version__",
    "ADat", "ADatArr", "ADef", "MDat", "MDatArr", "MDef",
    "Error", "SubscriptError", "DivisionByZeroError", "ObjectNotSetError",
    "OutOfStackSpaceError",
    "DesignError", "DesignFileNotFoundError", "Blade", "schema", "key_help", "figures",
    "fit", "FitReport",
    "create", "live_objects",
    "meanline_from_arrays", "angles_from_arrays", "resampled", "camber_line", "plot_camber",
]
