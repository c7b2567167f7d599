"""tarnwick.lint on the files named, timed in the process: writes the call's wall time in seconds to standard error.

Run by bench/run with the built package on PYTHONPATH; exits 1 when a finding comes back, as the
generated models all pass.
"""

import sys
import time

import tarnwick

files = sys.argv[1:]
start = time.perf_counter()
findings = tarnwick.lint(files)
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f}", file=sys.stderr)
sys.exit(1 if findings else 0)
