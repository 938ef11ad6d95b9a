#!/usr/bin/env python3
"""Prints deb-src lines for the Debian suites this machine's apt already uses.

Only the release's own suite and its -updates suite are kept: other repositories
carry no Debian sources, and the security pocket's sources are not served."""

import glob
import re

codename = ""
with open("/etc/os-release", encoding="utf-8") as release:
    for line in release:
        if line.startswith("VERSION_CODENAME="):
            codename = line.split("=", 1)[1].strip().strip('"')
wanted = {codename, codename + "-updates"}


def stanzas_deb822(text):
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" in fields.get("types", "").split() and fields.get("enabled", "yes").lower() != "no":
            yield (fields.get("uris", "").split(), fields.get("suites", "").split(),
                   fields.get("components", "").split(), fields.get("signed-by", ""))


def stanzas_one_line(text):
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        match = re.match(r"deb\s+(\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
        if match:
            signed = re.search(r"signed-by=(\S+)", match.group(2) or "")
            yield ([match.group(3)], [match.group(4)], match.group(5).split(),
                   signed.group(1) if signed else "")


entries = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    with open(path, encoding="utf-8") as f:
        entries += stanzas_deb822(f.read())
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        with open(path, encoding="utf-8") as f:
            entries += stanzas_one_line(f.read())
    except FileNotFoundError:
        pass

seen = set()
for uris, suites, components, signed_by in entries:
    option = f"[signed-by={signed_by}] " if signed_by and signed_by.startswith("/") else ""
    for uri in uris:
        for suite in suites:
            line = f"deb-src {option}{uri} {suite} {' '.join(components)}"
            if suite in wanted and line not in seen:
                seen.add(line)
                print(line)
