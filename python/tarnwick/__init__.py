"""Check the content MathML equations of XML documents from Python.

The same engine as the ``tarnwick-lint`` and ``tarnwick`` programs::

    >>> import tarnwick
    >>> findings = tarnwick.lint(["models/"], profile="cellml")
    >>> [f for f in findings if f.severity == "error"]

:func:`lint` checks files and directories, :func:`lint_text` a document held in
memory, :func:`check` gives ``tarnwick``'s own verdict on one file, and
:func:`rules` lists the rules. Findings are plain values: immutable, hashable,
picklable, and :meth:`Finding.to_dict` gives the command line's JSON Lines
object. The work runs without the interpreter's lock, so other Python threads
go on meanwhile, and several threads may call the module at once.
"""

from __future__ import annotations

import enum
import os
import typing
from collections import abc as _abc
from dataclasses import dataclass

from . import _tarnwick

__all__ = [
    "CheckResult",
    "Equation",
    "Finding",
    "Rule",
    "Severity",
    "check",
    "lint",
    "lint_text",
    "rules",
]

__version__: str = _tarnwick.__version__

_StrPath = typing.Union[str, "os.PathLike[str]"]
_Strings = typing.Union[str, _abc.Iterable[str], None]

_RANKS = {"info": 0, "warning": 1, "error": 2}


class Severity(enum.StrEnum):
    """How much a finding matters: a ``str`` that equals ``"error"``, ``"warning"`` or ``"info"``.

    Severities order by weight, not by spelling: ``Severity.INFO < Severity.WARNING < Severity.ERROR``,
    and a plain string compares as the severity it names.
    """

    ERROR = "error"
    WARNING = "warning"
    INFO = "info"

    def _rank(self, other: object) -> int:
        if isinstance(other, str) and other in _RANKS:
            return _RANKS[str.__str__(other)]
        raise TypeError(f"cannot compare a Severity with {other!r}")

    def __lt__(self, other: object) -> bool:
        return _RANKS[self.value] < self._rank(other)

    def __le__(self, other: object) -> bool:
        return _RANKS[self.value] <= self._rank(other)

    def __gt__(self, other: object) -> bool:
        return _RANKS[self.value] > self._rank(other)

    def __ge__(self, other: object) -> bool:
        return _RANKS[self.value] >= self._rank(other)


class Equation(typing.NamedTuple):
    """Where the equation (the ``apply`` with ``eq``) that a finding lies in starts."""

    file: str
    line: int
    column: int


@dataclass(frozen=True)
class Finding:
    """One problem in one file, as ``tarnwick-lint`` reports it.

    ``line`` and ``column`` are 1-based, 0 where there is no place to point at (a file that
    cannot be read). ``path`` is the element's path (``/model/component[2]/math[1]/apply[3]``),
    ``None`` for problems of the XML itself. ``profile`` names the rules the document was held
    to. ``suppressed`` is ``None`` for a reported finding; with ``show_suppressed=True`` it is
    ``"inline"`` or ``"baseline"`` for the hidden ones, and ``justification`` the reason an
    inline suppression gave.
    """

    file: str
    line: int
    column: int
    rule: str
    severity: Severity
    message: str
    path: str | None = None
    equation: Equation | None = None
    profile: str | None = None
    suppressed: str | None = None
    justification: str | None = None

    def to_dict(self) -> dict[str, typing.Any]:
        """The finding as ``tarnwick-lint --format json`` writes it: the same keys in the same order."""
        result: dict[str, typing.Any] = {
            "file": self.file,
            "line": self.line,
            "column": self.column,
            "rule": self.rule,
            "severity": self.severity.value,
            "message": self.message,
            "path": self.path,
            "equation": None if self.equation is None else self.equation._asdict(),
            "profile": self.profile,
        }
        if self.suppressed is not None:
            result["suppressed"] = self.suppressed
            if self.justification is not None:
                result["justification"] = self.justification
        return result

    def __str__(self) -> str:
        return _tarnwick.finding_line(
            self.file, self.line, self.column, self.severity.value, self.message, self.rule, self.suppressed,
            self.justification,
        )


class Rule(typing.NamedTuple):
    """One rule of the rule table: what ``tarnwick-lint`` checks."""

    id: str
    severity: Severity
    description: str
    example: str
    profiles: str
    source: str
    sbml_source: str = ""


class CheckResult(typing.NamedTuple):
    """``tarnwick``'s verdict on one file, as the program gives it.

    ``status`` is its exit status (0 passed); ``stdout`` and ``stderr`` are exactly what it
    prints, decoded as UTF-8 (bytes that are not UTF-8, as a document in another encoding may
    bring, are kept as surrogate escapes: ``stdout.encode("utf-8", "surrogateescape")`` gives
    the program's bytes back).
    """

    status: int
    stdout: str
    stderr: str

    @property
    def passed(self) -> bool:
        """Whether every equation passed."""
        return self.status == 0


def _findings(rows: _abc.Sequence[tuple[typing.Any, ...]]) -> list[Finding]:
    findings = []
    for row in rows:
        equation = row[7]
        findings.append(
            Finding(
                row[0], row[1], row[2], row[3], Severity(row[4]), row[5], row[6],
                None if equation is None else Equation(*equation), row[8], row[9], row[10],
            )
        )
    return findings


def _strings(value: _Strings, name: str) -> list[str] | None:
    if value is None:
        return None
    if isinstance(value, str):
        return [value]
    if isinstance(value, (bytes, _abc.Mapping)) or not isinstance(value, _abc.Iterable):
        raise TypeError(f"{name} takes a string or an iterable of strings, not {type(value).__name__}")
    result = list(value)
    for item in result:
        if not isinstance(item, str):
            raise TypeError(f"{name} takes strings, not {type(item).__name__}")
    return result


def _severities(value: _abc.Mapping[str, str] | None) -> list[str]:
    if value is None:
        return []
    if not isinstance(value, _abc.Mapping):
        raise TypeError(f"severity takes a mapping of rule to level, not {type(value).__name__}")
    result = []
    for rule, level in value.items():
        if not isinstance(rule, str) or not isinstance(level, str):
            raise TypeError("severity maps rule names to levels, both strings")
        result.append(f"{rule}={level}")
    return result


def _fs(value: _StrPath, name: str) -> bytes:
    """A path as the engine takes it: the file system's bytes, which need not be UTF-8."""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} takes a path, not {type(value).__name__}")
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{name} holds a null byte")
    return encoded


def _path(value: _StrPath | None, name: str) -> bytes | None:
    return None if value is None else _fs(value, name)


def _choice(value: str | None, name: str) -> str | None:
    if value is not None and not isinstance(value, str):
        raise TypeError(f"{name} takes a string, not {type(value).__name__}")
    return value


def _common(
    select: _Strings,
    extend_select: _Strings,
    ignore: _Strings,
    severity: _abc.Mapping[str, str] | None,
    profile: str | None,
    config: _StrPath | None,
    isolated: bool,
    show_suppressed: bool,
) -> dict[str, typing.Any]:
    return {
        "working_directory": os.getcwdb(),
        "select": _strings(select, "select"),
        "extend_select": _strings(extend_select, "extend_select") or [],
        "ignore": _strings(ignore, "ignore") or [],
        "severities": _severities(severity),
        "profile": _choice(profile, "profile"),
        "config": _path(config, "config"),
        "isolated": bool(isolated),
        "show_suppressed": bool(show_suppressed),
    }


def lint(
    paths: _StrPath | _abc.Iterable[_StrPath],
    *,
    jobs: int | None = None,
    include: _Strings = None,
    exclude: _Strings = None,
    select: _Strings = None,
    extend_select: _Strings = None,
    ignore: _Strings = None,
    severity: _abc.Mapping[str, str] | None = None,
    profile: str | None = None,
    config: _StrPath | None = None,
    isolated: bool = False,
    baseline: _StrPath | None = None,
    write_baseline: _StrPath | None = None,
    show_suppressed: bool = False,
) -> list[Finding]:
    """Check files and directories as ``tarnwick-lint PATHS...`` does.

    Returns the findings in the order of ``tarnwick-lint --format json``: the files in the
    order given, a directory's files depth first in byte order, each file's findings in
    document order. A path that cannot be read gives an ``io-error`` finding, as on the
    command line. Configuration files (``tarnwick-lint.toml``) apply as they do there,
    relative paths being taken from the current directory.

    The options are the command line's: ``include`` and ``exclude`` (globs for directory
    searches), ``select``, ``extend_select`` and ``ignore`` (rule ids, or prefixes ending in
    ``-``), ``severity`` (``{"cn-notation": "error"}``), ``profile`` (``"auto"``, ``"core"``
    or ``"cellml"``), ``config`` (one configuration file for every file) or ``isolated`` (none
    at all), ``baseline`` (hide the findings it holds), ``write_baseline`` (write one), and
    ``show_suppressed`` (return suppressed and baselined findings too, marked). ``jobs`` is the
    number of files checked at a time (default: the number of cores).

    Raises ``ValueError`` for an option the command line would refuse (an unknown rule, say),
    and ``TypeError`` for an argument of the wrong type.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    if isinstance(paths, bytes) or not isinstance(paths, _abc.Iterable):
        raise TypeError(f"paths takes a path or an iterable of paths, not {type(paths).__name__}")
    path_list = [_fs(path, "paths") for path in paths]
    if not path_list:
        raise ValueError("paths names no file or directory")
    if b"-" in path_list:
        raise ValueError('"-" would read standard input: pass its text to lint_text, or name a file "-" as "./-"')
    if jobs is None:
        jobs = os.cpu_count() or 1
    if isinstance(jobs, bool) or not isinstance(jobs, int):
        raise TypeError(f"jobs takes an int, not {type(jobs).__name__}")
    if not 1 <= jobs <= 999999:
        raise ValueError(f"jobs must be from 1 to 999999, not {jobs}")
    return _findings(
        _tarnwick.lint(
            paths=path_list,
            jobs=jobs,
            include=_strings(include, "include"),
            exclude=_strings(exclude, "exclude"),
            baseline=_path(baseline, "baseline"),
            write_baseline=_path(write_baseline, "write_baseline"),
            **_common(select, extend_select, ignore, severity, profile, config, isolated, show_suppressed),
        )
    )


def lint_text(
    document: str | bytes,
    *,
    name: str = "<string>",
    select: _Strings = None,
    extend_select: _Strings = None,
    ignore: _Strings = None,
    severity: _abc.Mapping[str, str] | None = None,
    profile: str | None = None,
    config: _StrPath | None = None,
    isolated: bool = False,
    show_suppressed: bool = False,
) -> list[Finding]:
    """Check one document held in memory, as ``tarnwick-lint -`` checks standard input.

    ``document`` is ``bytes`` as read from a file (its own encoding declaration applies) or a
    ``str`` (taken as the text it is, whatever encoding it declares). ``name`` is what the
    findings call the file. The document has no directory: an external DTD is read only when
    an XML catalog lists it. The current directory's configuration file applies, and the
    options are those of :func:`lint`.
    """
    if isinstance(document, str):
        data, utf8 = document.encode("utf-8"), True
    elif isinstance(document, (bytes, bytearray, memoryview)):
        data, utf8 = bytes(document), False
    else:
        raise TypeError(f"document takes str or bytes, not {type(document).__name__}")
    if not isinstance(name, str):
        raise TypeError(f"name takes a string, not {type(name).__name__}")
    return _findings(
        _tarnwick.lint_text(
            document=data,
            utf8=utf8,
            name=_fs(name, "name"),
            **_common(select, extend_select, ignore, severity, profile, config, isolated, show_suppressed),
        )
    )


def check(path: _StrPath) -> CheckResult:
    """``tarnwick``'s own verdict on one file: its exit status and exactly what it prints.

    ``tarnwick`` stops at the first broken rule and prints the equation back; use
    :func:`lint` for every finding with its place.
    """
    status, out, err = _tarnwick.check(_fs(path, "path"))
    return CheckResult(status, out.decode("utf-8", "surrogateescape"), err.decode("utf-8", "surrogateescape"))


def rules() -> list[Rule]:
    """The rule table: each rule's id, default severity, description and an example that breaks it."""
    return [Rule(row[0], Severity(row[1]), *row[2:]) for row in _tarnwick.rules()]
