"""A build backend for the rz740 package with the standard library only.

It writes a pure-Python wheel (py3-none-any) and an sdist, and an editable
wheel that points at this directory. Metadata comes from pyproject.toml's
[project] table, read with tomllib (Python 3.11 and later); an older Python
reads that table's plain ``key = "text"`` lines and refuses any other.
"""
from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from typing import Any, Callable, Dict, List, Optional, Tuple

_toml: Optional[Callable[[str], Dict[str, Any]]]
try:
    import tomllib

    _toml = tomllib.loads
except ImportError:  # Python before 3.11
    _toml = None

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "rz740"
# A library copy placed beside the package before building is shipped with it.
LIBRARY_FILES = re.compile(r"^(RZ740COMMANDLIB_(win32|win64|sim)\.dll|libRZ740COMMANDLIB(_sim)?\.(so|dylib))$")
# The fields the metadata takes from [project], each a text.
FIELDS = ("name", "version", "description", "requires-python")


def _project(text: Optional[str] = None) -> Dict[str, str]:
    """pyproject.toml's [project] fields that the metadata uses."""
    if text is None:
        with open(os.path.join(ROOT, "pyproject.toml"), encoding="utf-8") as source:
            text = source.read()
    table: Dict[str, Any] = _toml(text).get("project", {}) if _toml else _plain_project_table(text)
    fields = {}
    for key in FIELDS:
        if key in table:
            if not isinstance(table[key], str):
                raise ValueError(f"pyproject.toml: [project] {key} must be a text")
            fields[key] = table[key]
    for key in ("name", "version"):
        if key not in fields:
            raise ValueError(f"pyproject.toml: [project] has no {key}")
    return fields


_PLAIN_LINE = re.compile(r'^([A-Za-z0-9_-]+)\s*=\s*"([^"\\]*)"$')


def _plain_project_table(text: str) -> Dict[str, str]:
    """Without tomllib: the [project] table when each of its lines is a
    plain ``key = "text"`` (no escapes, arrays, tables or comments after a
    value). Anything else there is refused rather than misread."""
    fields: Dict[str, str] = {}
    section = None
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            section = line
            continue
        if section != "[project]":
            continue
        match = _PLAIN_LINE.match(line)
        if not match:
            raise ValueError(f"pyproject.toml line {number}: this Python has no tomllib (3.11 and later) "
                             f"to read {line!r}; use a newer Python to build the package")
        fields[match.group(1)] = match.group(2)
    return fields


def _dist_info() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}.dist-info"


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
        f"Requires-Python: {project.get('requires-python', '>=3.8')}",
    ]
    readme = os.path.join(ROOT, "README.md")
    body = ""
    if os.path.isfile(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as source:
            body = "\n" + source.read()
    return "\n".join(lines) + "\n" + body


def _wheel_file() -> str:
    return "Wheel-Version: 1.0\nGenerator: rz740_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files() -> List[Tuple[str, str]]:
    """(path in the archive, path on disk) of the package's files."""
    found = []
    base = os.path.join(ROOT, PACKAGE)
    for directory, subdirs, files in os.walk(base):
        subdirs[:] = sorted(d for d in subdirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py") or name == "py.typed" or LIBRARY_FILES.match(name):
                disk = os.path.join(directory, name)
                found.append((os.path.relpath(disk, ROOT).replace(os.sep, "/"), disk))
    return found


def _record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory: str, entries: List[Tuple[str, bytes]]) -> str:
    project = _project()
    filename = f"{project['name']}-{project['version']}-py3-none-any.whl"
    dist_info = _dist_info()
    entries = entries + [
        (f"{dist_info}/METADATA", _metadata().encode()),
        (f"{dist_info}/WHEEL", _wheel_file().encode()),
        (f"{dist_info}/top_level.txt", f"{PACKAGE}\n".encode()),
    ]
    record = [_record_line(path, data) for path, data in entries] + [f"{dist_info}/RECORD,,"]
    entries.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
    os.makedirs(wheel_directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in entries:
            info = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return filename


def _read(path: str) -> bytes:
    with open(path, "rb") as source:
        return source.read()


# ---- the hooks --------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    target = os.path.join(metadata_directory, _dist_info())
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "METADATA"), "w", encoding="utf-8") as out:
        out.write(_metadata())
    with open(os.path.join(target, "WHEEL"), "w", encoding="utf-8") as out:
        out.write(_wheel_file())
    return _dist_info()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    files = [(path, _read(disk)) for path, disk in _package_files()]
    # Where the wheel was built from, so that an installed package can still
    # find the simulated library in that checkout's build tree.
    origin = f"CHECKOUT = {os.path.dirname(ROOT)!r}\n"
    files.append((f"{PACKAGE}/_origin.py", origin.encode()))
    return _write_wheel(wheel_directory, files)


def build_editable(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                   metadata_directory: Optional[str] = None) -> str:
    return _write_wheel(wheel_directory, [(f"{PACKAGE}_editable.pth", (ROOT + "\n").encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    project = _project()
    base = f"{project['name']}-{project['version']}"
    names = ["pyproject.toml", "README.md", "_build_backend/rz740_build.py"]
    names += [path for path, _ in _package_files()]
    os.makedirs(sdist_directory, exist_ok=True)
    filename = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name in names:
            disk = os.path.join(ROOT, name)
            if os.path.isfile(disk):
                sdist.add(disk, arcname=f"{base}/{name}")
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        sdist.addfile(info, io.BytesIO(pkg_info))
    return filename
