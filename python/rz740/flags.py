"""The controller's status, error and warning words as flag enums, and its
enumerated settings. They are the quantity model's (``_model.py``, generated
from client/), so every front end names the same bits and states."""
from __future__ import annotations

import enum
from typing import Type, TypeVar, Union

from ._model import AutotuneState, ChannelStatus, ErrorFlag, Mode, StatusFlag, WarningFlag

__all__ = ["AutotuneState", "ChannelStatus", "ErrorFlag", "Mode", "StatusFlag", "WarningFlag", "enum_or_int"]

E = TypeVar("E", bound=enum.IntEnum)


def enum_or_int(kind: Type[E], value: int) -> Union[E, int]:
    """The member for value, or the plain number when the controller answers
    one this package does not know."""
    try:
        return kind(value)
    except ValueError:
        return value
