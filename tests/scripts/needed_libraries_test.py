#!/usr/bin/env python3
"""Fails when a program loads at exec a library it opens only when first needed.

Usage: needed_libraries_test.py <program>...
libcurl, libical and libzip are opened by the code with the first request, calendar or update
archive. A program that names one of them in its dynamic section (NEEDED), or that brings one in
through another library, would load it and its chain at every start. The loader's own list of
what it maps at exec (ldd) holds the whole chain.
"""
import re
import subprocess
import sys

OPENED_LATER = ("libcurl.", "libical.", "libzip.")
# Libraries only libcurl brings: the TLS, HTTP/2, SSH, LDAP and RTMP layers.
CURL_CHAIN = ("libgnutls.", "libnghttp2.", "libssh2.", "libldap", "librtmp.")


def needed(program):
    out = subprocess.run(["readelf", "--dynamic", "--wide", program], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def loaded_at_exec(program):
    out = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def main(programs):
    failures = []
    for program in programs:
        names = needed(program)
        if not names:
            failures.append(f"{program}: no NEEDED entries read")
        failures += [f"{program} needs {name}" for name in names if name.startswith(OPENED_LATER)]
        failures += [f"{program} loads {name} at exec" for name in loaded_at_exec(program)
                     if name.startswith(OPENED_LATER + CURL_CHAIN)]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
