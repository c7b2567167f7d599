from typing import Optional

__version__: str

_Equation = tuple[str, int, int]
_Row = tuple[
    str, int, int, str, str, str, Optional[str], Optional[_Equation], Optional[str], Optional[str], Optional[str]
]

def lint(
    paths: list[bytes],
    jobs: int,
    working_directory: bytes,
    select: Optional[list[str]],
    extend_select: list[str],
    ignore: list[str],
    severities: list[str],
    include: Optional[list[str]],
    exclude: Optional[list[str]],
    profile: Optional[str],
    config: Optional[bytes],
    isolated: bool,
    baseline: Optional[bytes],
    write_baseline: Optional[bytes],
    show_suppressed: bool,
) -> list[_Row]: ...
def lint_text(
    document: bytes,
    utf8: bool,
    name: bytes,
    working_directory: bytes,
    select: Optional[list[str]],
    extend_select: list[str],
    ignore: list[str],
    severities: list[str],
    profile: Optional[str],
    config: Optional[bytes],
    isolated: bool,
    show_suppressed: bool,
) -> list[_Row]: ...
def check(path: bytes) -> tuple[int, bytes, bytes]: ...
def finding_line(
    file: str,
    line: int,
    column: int,
    severity: str,
    message: str,
    rule: str,
    suppressed: Optional[str],
    justification: Optional[str],
) -> str: ...
def rules() -> list[tuple[str, str, str, str, str, str, str]]: ...
