#!/usr/bin/env python3
"""Second opinions for ModCore's tests, from Python's tomllib and hashlib.

    modcore_ref.py toml FILE        the file parsed by tomllib, as JSON
    modcore_ref.py identity JSON    identity of a described selection (hex)
    modcore_ref.py plan JSON        digest of a described activation plan (hex)
    modcore_ref.py sha256 FILE      SHA-256 of a file (hex)
"""
import hashlib
import json
import os
import sys
import tomllib


def field(b):
    if isinstance(b, str):
        b = b.encode("utf-8", "surrogateescape")
    return len(b).to_bytes(8, "little") + b


def file_hex(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fingerprint(path):
    if os.path.isfile(path):
        return field("file") + field(file_hex(path))
    files = []
    for root, dirs, names in os.walk(path):
        for n in names:
            full = os.path.join(root, n)
            files.append((os.path.relpath(full, path).replace(os.sep, "/").encode(), full))
    files.sort()
    out = field("directory") + field(str(len(files)))
    for rel, full in files:
        out += field(rel) + field(file_hex(full))
    return out


def identity(d):
    s = field("vb-active-mods-v1") + field(d["game_id"]) + field(d["rom"])
    for p in d["packages"]:
        s += field("package") + field(p["id"]) + field(p["version"]) + fingerprint(p["dir"])
        for f in p["features"]:
            s += field("feature") + field(f["id"])
            for oid, value in f["options"]:
                s += field("option") + field(oid) + field(value)
            for rid, path in f["resources"]:
                s += field("resource") + field(rid) + (fingerprint(path) if path else field("unselected"))
    return hashlib.sha256(s).hexdigest()


def plan(d):
    s = bytes.fromhex(d["identity"]) + field(d["game_id"]) + field(d["rom"])
    for region, offset, expected, replacement in d["patches"]:
        s += field(region) + field(str(offset)) + field(bytes.fromhex(expected)) + field(bytes.fromhex(replacement))
    for h in d["hooks"]:
        s += field(h)
    return hashlib.sha256(s).hexdigest()


def main():
    cmd, arg = sys.argv[1], sys.argv[2]
    if cmd == "toml":
        with open(arg, "rb") as f:
            print(json.dumps(tomllib.load(f), sort_keys=True))
    elif cmd == "identity":
        print(identity(json.loads(open(arg).read())))
    elif cmd == "plan":
        print(plan(json.loads(open(arg).read())))
    elif cmd == "sha256":
        print(file_hex(arg))


if __name__ == "__main__":
    main()
