"""Which library file to load: the names by platform and bitness, and the
places to look, in order. Both are pure functions of their arguments."""
from __future__ import annotations

import os
from typing import List, Mapping, NamedTuple, Optional

LIBRARY_VARIABLE = "RZ740_LIBRARY"
SIM_LIBRARY_VARIABLE = "RZ740_SIM_LIBRARY"
# The major version in the libraries' SONAME on Linux (lib<name>.so.1): the
# system's search finds an installed library by it, since the bare .so is a
# development link that only the -dev package holds.
SONAME_VERSION = "1"


class Candidate(NamedTuple):
    """One place to look for the library."""

    path: str
    """a file path, or a bare file name for the system's search"""
    origin: str
    """where the candidate comes from, for messages"""
    required: bool = False
    """named by the caller: when it fails, nothing else is tried"""

    @property
    def searched(self) -> bool:
        return self.origin == "the system's search path"


def library_file_name(system: str, bits: int, simulated: bool = False) -> str:
    """The library's file name on ``system`` (``platform.system()``) for an
    interpreter of ``bits`` (32 or 64) bits."""
    if system == "Windows" or system.startswith(("CYGWIN", "MSYS")):
        if simulated:
            return "RZ740COMMANDLIB_sim.dll"
        if bits == 32:
            return "RZ740COMMANDLIB_win32.dll"
        if bits == 64:
            return "RZ740COMMANDLIB_win64.dll"
        raise ValueError(f"no Windows library for a {bits}-bit interpreter")
    suffix = ".dylib" if system == "Darwin" else ".so"
    return "libRZ740COMMANDLIB" + ("_sim" if simulated else "") + suffix


def library_candidates(
    system: str,
    bits: int,
    *,
    simulated: bool = False,
    explicit: Optional[str] = None,
    environ: Mapping[str, str],
    package_dir: str,
    checkout_build_dir: Optional[str] = None,
) -> List[Candidate]:
    """The places to look for the library, in order:

    1. ``explicit``, else the file that ``RZ740_LIBRARY`` (simulated:
       ``RZ740_SIM_LIBRARY``) names; either one is the only candidate;
    2. a copy beside the package (in ``package_dir``);
    3. the system's search path (on Linux by the SONAME, ``lib….so.1``);
    4. for the simulated library, the build tree of a checkout
       (``checkout_build_dir``, e.g. ``build/default``), when there is one.
    """
    if explicit:
        return [Candidate(os.fspath(explicit), "the path given", True)]
    variable = SIM_LIBRARY_VARIABLE if simulated else LIBRARY_VARIABLE
    if environ.get(variable):
        return [Candidate(environ[variable], variable, True)]
    name = library_file_name(system, bits, simulated)
    join = _join_for(system)
    searched = name + "." + SONAME_VERSION if name.endswith(".so") else name
    candidates = [
        Candidate(join(package_dir, name), "beside the package"),
        Candidate(searched, "the system's search path"),
    ]
    if simulated and checkout_build_dir:
        candidates.append(Candidate(join(checkout_build_dir, "sim", name), "the checkout's build tree"))
    return candidates


def _join_for(system: str):  # type: ignore[no-untyped-def]
    import ntpath
    import posixpath

    return ntpath.join if system == "Windows" else posixpath.join
