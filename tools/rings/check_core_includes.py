#!/usr/bin/env python3
"""Fails when a core source file includes an operating-system header.

The core folders hold portable C++: anything that talks to the system goes through an adapter in
platform/<concern>/ with a folder per system. Usage:

    check_core_includes.py SOURCE_ROOT

Test programs (*_test.cpp) and test helpers (testing/ folders) are not checked: they drive the
real system (kill a writer half-way, limit file sizes, make FIFOs) to prove how the core behaves,
and they ship nowhere.
"""

import pathlib
import re
import sys

CORE_FOLDERS = ("engine", "addon", "config", "settings_app", "broker")
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp"}

# Headers of POSIX, Linux and Windows. The C++ standard library (<filesystem>, <thread>,
# <csignal>, <cstdlib>) is portable and allowed.
DENIED_HEADERS = {
    # POSIX and Linux
    "unistd.h", "fcntl.h", "dlfcn.h", "pthread.h", "signal.h", "spawn.h", "dirent.h", "pwd.h",
    "grp.h", "poll.h", "termios.h", "syslog.h", "netdb.h", "semaphore.h", "sched.h", "mqueue.h",
    "libgen.h", "glob.h", "fnmatch.h", "wordexp.h", "ifaddrs.h", "utmp.h", "utmpx.h", "ftw.h",
    "aio.h", "shadow.h", "execinfo.h", "link.h", "elf.h", "mntent.h", "pty.h", "malloc.h",
    "alloca.h", "err.h", "error.h", "features.h", "endian.h", "byteswap.h", "iconv.h",
    "langinfo.h", "strings.h", "ucontext.h",
    # Windows
    "windows.h", "winreg.h", "winbase.h", "windef.h", "winuser.h", "winsock.h", "winsock2.h",
    "ws2tcpip.h", "wininet.h", "winhttp.h", "shlobj.h", "shellapi.h", "shlwapi.h", "objbase.h",
    "ole2.h", "oleauto.h", "comdef.h", "atlbase.h", "atlcom.h", "tchar.h", "process.h", "io.h",
    "direct.h", "conio.h", "mshtml.h", "exdisp.h", "wincrypt.h", "psapi.h", "tlhelp32.h",
    "versionhelpers.h", "sddl.h", "aclapi.h", "userenv.h",
}
DENIED_FOLDERS = ("sys/", "linux/", "asm/", "asm-generic/", "bits/", "netinet/", "netinet6/",
                  "arpa/", "net/", "netpacket/", "scsi/", "mtd/", "xen/", "gnu/")

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def denied(header):
    name = header.replace("\\", "/").lower()
    return name in DENIED_HEADERS or name.startswith(DENIED_FOLDERS)


def checked(path, root):
    relative = path.relative_to(root)
    return (path.suffix in SOURCE_SUFFIXES and not path.stem.endswith("_test")
            and "testing" not in relative.parts[:-1])


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]).resolve()
    findings = []
    files = 0
    for folder in CORE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if not path.is_file() or not checked(path, root):
                continue
            files += 1
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), start=1):
                match = INCLUDE.match(line)
                if match and denied(match.group(1)):
                    findings.append(f"{path.relative_to(root)}:{number}: includes <{match.group(1)}>")
    if findings:
        print("Core files include operating-system headers; move that code behind an adapter in "
              "platform/<concern>/ (interface header plus linux/ implementation):", file=sys.stderr)
        for finding in findings:
            print("  " + finding, file=sys.stderr)
        return 1
    print(f"{files} core files checked: no operating-system header")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
