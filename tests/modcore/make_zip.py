#!/usr/bin/env python3
"""Writes a ZIP archive of a folder with Python's zipfile, for the reader's tests.

    make_zip.py MODE OUT TREE

MODE: stored, deflated1, deflated6, deflated9 (folder entries included),
unseekable (deflated, written to a stream that cannot seek: data descriptors),
zip64 (every member written with force_zip64), many (65,536 tiny members; TREE
is ignored).
"""
import io
import os
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        return self.f.write(b)


def members(tree):
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        rel = os.path.relpath(root, tree)
        if rel != ".":
            yield rel.replace(os.sep, "/") + "/", None
        for name in sorted(files):
            path = os.path.join(root, name)
            arc = os.path.relpath(path, tree).replace(os.sep, "/")
            yield arc, path


def main():
    mode, out, tree = sys.argv[1:4]
    if mode == "many":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            for i in range(65536):
                z.writestr("m/%05d.txt" % i, str(i))
        return
    if mode == "unseekable":
        with open(out, "wb") as raw:
            with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
                for arc, path in members(tree):
                    if path is None:
                        continue
                    with open(path, "rb") as f, z.open(arc, "w") as w:
                        w.write(f.read())
        return
    if mode == "zip64":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for arc, path in members(tree):
                if path is None:
                    continue
                with open(path, "rb") as f, z.open(arc, "w", force_zip64=True) as w:
                    w.write(f.read())
        return
    levels = {"stored": (zipfile.ZIP_STORED, None), "deflated1": (zipfile.ZIP_DEFLATED, 1),
              "deflated6": (zipfile.ZIP_DEFLATED, 6), "deflated9": (zipfile.ZIP_DEFLATED, 9)}
    method, level = levels[mode]
    with zipfile.ZipFile(out, "w", method, compresslevel=level) as z:
        for arc, path in members(tree):
            if path is None:
                z.writestr(zipfile.ZipInfo(arc), b"")
            else:
                z.write(path, arc)


if __name__ == "__main__":
    main()
