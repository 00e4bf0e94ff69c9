#!/usr/bin/env python3
"""Proves that check_core_includes.py catches what it must and lets the rest pass.

Each case copies the core folders of the tree into a temporary folder, plants one file there and
runs the check on the copy; the tree itself is never touched. Usage:

    check_core_includes_test.py SOURCE_ROOT
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_core_includes.py")
CORE_FOLDERS = ("engine", "addon", "config", "settings_app", "broker")

# (planted file, its text, whether the check must fail, what the message must name)
CASES = [
    ("config/settings/planted.cpp", '#include <unistd.h>\n', True,
     "config/settings/planted.cpp:1: includes <unistd.h>"),
    ("engine/scanner/planted.h", '// comment\n\n  #  include <sys/stat.h>\n', True,
     "engine/scanner/planted.h:3: includes <sys/stat.h>"),
    ("settings_app/planted.cpp", '#include "Windows.h"\n', True,
     "settings_app/planted.cpp:1: includes <Windows.h>"),
    ("addon/deep/folder/planted.cpp", '#include <thread>\n#include <dlfcn.h>\n', True,
     "addon/deep/folder/planted.cpp:2: includes <dlfcn.h>"),
    ("broker/planted.cpp", '#include <filesystem>\n#include <csignal>\n#include <thread>\n',
     False, "no operating-system header"),
    ("config/settings/planted_test.cpp", '#include <unistd.h>\n', False,
     "no operating-system header"),
    ("config/http/testing/planted.cpp", '#include <sys/socket.h>\n', False,
     "no operating-system header"),
    ("platform/files/linux/planted.cpp", '#include <unistd.h>\n', False,
     "no operating-system header"),
]


def run_case(source_root, planted, text):
    with tempfile.TemporaryDirectory() as copy:
        copy = pathlib.Path(copy)
        for folder in CORE_FOLDERS:
            if (source_root / folder).is_dir():
                shutil.copytree(source_root / folder, copy / folder,
                                ignore=shutil.ignore_patterns(".git"))
        (copy / planted).parent.mkdir(parents=True, exist_ok=True)
        (copy / planted).write_text(text)
        return subprocess.run([sys.executable, str(CHECK), str(copy)], capture_output=True,
                              text=True)


def main(argv):
    source_root = pathlib.Path(argv[1]).resolve()
    failures = []
    for planted, text, must_fail, expected in CASES:
        result = run_case(source_root, planted, text)
        output = result.stdout + result.stderr
        if (result.returncode != 0) != must_fail or expected not in output:
            failures.append(f"{planted}: exit {result.returncode}, output:\n{output}")
    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
