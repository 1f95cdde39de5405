#!/usr/bin/env python3
"""The title build: the program built from the tests' synthetic title image the
way the README says (tools/run, which builds through tools/build
-DSTARWARD_ROM=image into a build folder of its own), started headless on that
image under both of the program's runners (the main loop's own thread, and the
guest worker thread of the second core), with every field's picture, the sound
and work RAM at every field end equal to the floor-only program's on the same
image. A copy with a copier header is the title's image too; a program whose
one generated instruction was changed (a generator switch for tests) must not
compare equal; a one-byte-changed image ends the start-up at the mods'
commit, and without the mods it is played in the floor, as a public test ROM
is built and played, with the one line that says why. The same program's
launcher, driven under Xvfb by its debug script: copied out of the project
(where no rebuild is offered), its dashboard takes the image from a new user
and shows it verified, it installs a mod package from the mods view and lists
it after a restart, and Play leaves it into the game; in the project, whose
src/gen holds no generated table source, it holds Play behind the
preparation. The build folder ends holding the title program again.

  title_build.py --root SRC --build DIR --rom IMAGE --floor PROGRAM --public-rom ROM [--fields N]
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        FAILURES.append(what)
    return ok


def digests(path):
    data = open(path, "rb").read()
    return "%08X" % (zlib.crc32(data) & 0xFFFFFFFF), hashlib.sha256(data).hexdigest()


def program_env(extra=None):
    env = dict(os.environ)
    env.update({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIO_DRIVER": "dummy", "LUMENFORGE_LOG_CONSOLE": "1"})
    for k in ("SWS_SCREEN", "SWS_TV_LAYERS", "SWS_SECOND_CORE", "SWS_LAYERS", "SWS_PICTURES", "LUMENFORGE_FRAMEDUMP_PIXELS"):
        env.pop(k, None)
    env.update(extra or {})
    return env


# The program's two runners: the guest on the main loop's thread (a monitor at
# 60 pictures/s), and on the second core's worker thread (TV mode).
RUNNERS = {
    "main": {"SWS_SECOND_CORE": "0"},
    "second-core": {"SWS_SCREEN": "tv", "SWS_TV_LAYERS": "0", "SWS_SECOND_CORE": "1"},
}


def headless_args(work, name, fields, rom, mods=True):
    """Without mods, the run's mods catalog cannot be read (its packages folder
    is a file): the mods are unavailable and the game plays without them."""
    run = os.path.join(work, name)
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    if not mods:
        os.makedirs(os.path.join(run, "mods", "preloaded"))
        with open(os.path.join(run, "mods", "preloaded", "packages"), "w") as f:
            f.write("not a folder\n")
    # SDL's software presenter: the dummy video driver of these runs has no
    # OpenGL, without which a headless capture cannot make its window.
    with open(os.path.join(run, "config.ini"), "w") as f:
        f.write("[Graphics]\nRenderer = software\n")
    return run, ["--no-launcher", "--config", os.path.join(run, "config.ini"), "--capture-out",
                 os.path.join(run, "frames"), "--capture-wav", os.path.join(run, "sound.wav"), "--framedump",
                 os.path.join(run, "dump"), "--exit-at-frame", str(fields), rom]


def ninja_log(build):
    """{output: (mtime, command hash)} of what ninja has built in the folder."""
    entries = {}
    try:
        with open(os.path.join(build, ".ninja_log"), errors="replace") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 5 and not line.startswith("#"):
                    entries[fields[3]] = (fields[2], fields[4])
    except OSError:
        pass
    return entries


def test_outputs(path):
    return path.split("/")[0] in ("tests", "bench")


def run_logged(cmd, env, cwd, log, timeout):
    t0 = time.monotonic()
    with open(log, "w") as f:
        rc = subprocess.call(cmd, env=env, cwd=cwd, stdout=f, stderr=subprocess.STDOUT, timeout=timeout)
    return rc, time.monotonic() - t0, open(log, errors="replace").read()


def field_record(run):
    """Per field: the picture's digest, work RAM's CRC-32 at its end; and the sound's digest."""
    frames = {}
    fdir = os.path.join(run, "frames")
    for n in sorted(os.listdir(fdir)) if os.path.isdir(fdir) else []:
        m = re.match(r"frame_(\d+)\.png$", n)
        if m:
            frames[int(m.group(1))] = hashlib.sha256(open(os.path.join(fdir, n), "rb").read()).hexdigest()
    wram = {}
    ddir = os.path.join(run, "dump")
    for n in sorted(os.listdir(ddir)) if os.path.isdir(ddir) else []:
        m = re.match(r"frame_(\d+)\.json$", n)
        if m:
            wram[int(m.group(1))] = json.load(open(os.path.join(ddir, n)))["crc32_wram"]
    wav = os.path.join(run, "sound.wav")
    sound = hashlib.sha256(open(wav, "rb").read()).hexdigest() if os.path.isfile(wav) else None
    # The dumps are large: only their digests are kept.
    shutil.rmtree(ddir, ignore_errors=True)
    return {"pictures": frames, "wram": wram, "sound": sound}


def first_difference(a, b):
    for kind in ("pictures", "wram"):
        for k in sorted(set(a[kind]) | set(b[kind])):
            if a[kind].get(k) != b[kind].get(k):
                return "%s differ first at field %d" % (kind, k)
    if a["sound"] != b["sound"]:
        return "sound differs"
    return None


def native_dispatches(out):
    """The calls into compiled entries that the program's exit line counts (-1: no exit line)."""
    m = re.search(r'"lumenforge_execution":\{[^}]*"native_dispatches":(\d+),', out)
    return int(m.group(1)) if m else -1


def entry_table_rows(dispatch):
    text = open(dispatch).read()
    table = text.split("CompiledEntryTable[] = {", 1)[1].split("};", 1)[0]
    return len(re.findall(r"^\s*\{0x[0-9A-F]{6}u,", table, re.M))


# --- The launcher, driven under Xvfb by its debug script ---------------------

def png_pixels(path):
    """Width, height and RGB rows of an 8-bit RGB PNG (as the debug script writes them)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[9] == 2, "8-bit RGB expected"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def region(shot, box):
    """The pixels of box (x0, y0, x1, y1) of a screenshot, or None without the file."""
    if not os.path.isfile(shot):
        return None
    _, _, rows = png_pixels(shot)
    x0, y0, x1, y1 = box
    return b"".join(r[3 * x0:3 * x1] for r in rows[y0:y1])


def tint_counts(pixels):
    """Pixels of a region drawn clearly green (the launcher's good colour) and clearly orange (warn)."""
    green = orange = 0
    for i in range(0, len(pixels or b""), 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if g > 120 and g > r + 40 and g > b + 20:
            green += 1
        elif r > 150 and r > b + 80 and g > b + 30:
            orange += 1
    return green, orange


class Xvfb:
    def __enter__(self):
        r, w = os.pipe()
        try:
            self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten",
                                          "tcp", "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        except OSError:
            self.proc = None
        os.close(w)
        text = b""
        with os.fdopen(r, "rb") as f:
            while not text.endswith(b"\n"):
                c = f.read(1)
                if not c:
                    break
                text += c
        self.display = ":" + text.decode().strip() if text.strip() else None
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(timeout=10)


# Where the launcher draws what the checks read, in its 1100 x 880 window
# (scale 1): the game panel's "Browse For ROM", the built-in file browser's
# "Use selected file" and, in the folder of the image it last took, the mod
# package's line (below the "mods" folder), the game panel's verdict line, the mods view's page
# choice, its install button, the installed packages' list, and Play.
LAUNCHER = {
    "browse": (223, 509),
    "use_file": (303, 725),
    "package_entry": (303, 390),
    "verdict": (60, 372, 390, 400),
    "packages_page": (152, 117),
    "install": (92, 167),
    "package_list": (30, 200, 318, 330),
    "play": (970, 810),
}


def launcher_run(program, work, name, display, script, args=(), extra_env=None):
    """One start of the program's launcher with a debug script; its log."""
    run = os.path.join(work, "launcher")
    env = program_env(dict({"DISPLAY": display, "VEZ_SCRIPT": script, "KESTREL_UI_BUILTIN_FILE_PICKER": "1"},
                           **(extra_env or {})))
    env.pop("SDL_VIDEODRIVER", None)
    log = os.path.join(run, name + ".log")
    cmd = [program, "--config", os.path.join(run, "config.ini")] + list(args)
    try:
        rc, took, out = run_logged(cmd, env, run, log, 300)
    except subprocess.TimeoutExpired:
        rc, took, out = -1, 300.0, open(log, errors="replace").read()
    print("launcher, %s: %.1f s" % (name, took), flush=True)
    return rc, out


def launcher_checks(program, rom, sha):
    """The title program's launcher as a new user meets it, copied out of the
    project tree (no rebuild, so no first-run setup): the dashboard takes the
    image and shows it verified; a mod package installed from the mods view
    is listed after a restart (with the remembered image); Play leaves the
    launcher into the game. The program in the project, which has generated
    no table source of its own, opens the first-run setup and holds Play
    behind the preparation."""
    work = tempfile.mkdtemp(prefix="title-launcher-")
    try:
        copy = os.path.join(work, "starward")
        shutil.copy2(program, copy)
        os.symlink(os.path.join(os.path.dirname(program), "assets"), os.path.join(work, "assets"))
        launcher_runs(program, copy, work, rom, sha)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def launcher_runs(program, copy, work, rom, sha):
    run = os.path.join(work, "launcher")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    image = os.path.join(run, "title.sfc")
    shutil.copyfile(rom, image)
    package = os.path.join(run, "title-check.snesmod")
    manifest = ('format_version = 1\nid = "title-check"\nversion = "1.0"\nname = "Title build check"\n\n'
                '[[target]]\ngame_id = "starwardsaga-usa"\nrom_sha256 = "%s"\n\n'
                '[[feature]]\nid = "check"\nname = "Title build check"\n' % sha)
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("manifest.toml", manifest)
    shot = lambda n: os.path.join(run, n + ".png")
    click = lambda k: "click:%d,%d" % L[k]
    L = LAUNCHER
    with Xvfb() as x:
        if not check(x.display is not None, "Xvfb started for the launcher"):
            return
        # First start, no image yet: the game panel's browse button opens the
        # built-in browser, whose file field has the focus with its text
        # selected (the typed path replaces it); then the dashboard, and the
        # mods view's installed packages before and after an install, whose
        # browser opens in the image's folder, where the package is picked.
        script = ";".join([
            "wait:40", click("browse"), "wait:10", "text:" + image, "wait:5", click("use_file"), "wait:10",
            "shot:" + shot("dashboard"), "view:mods", "wait:10",
            click("packages_page"), "wait:10", "shot:" + shot("before"), click("install"), "wait:10",
            click("package_entry"), "wait:5", click("use_file"), "wait:120", "shot:" + shot("installed"), "quit"])
        rc, out = launcher_run(copy, work, "first start", x.display, script, ["--launcher"])
        check(rc == 0 and "mods: unavailable" not in out, "the launcher started with the mods runtime (%d)" % rc)
        # Out of the project no rebuild is offered: no generate, build or
        # restart may run on the way.
        check("lumenforge-codegen:" not in out, "no preparation step ran")
        green, orange = tint_counts(region(shot("dashboard"), L["verdict"]))
        check(green > 40 and orange == 0, "the dashboard took the image and its verdict line shows it verified "
              "(good colour %d px, warn %d px)" % (green, orange))
        installed = os.path.isfile(os.path.join(run, "mods", "preloaded", "packages", "title-check", "1.0",
                                                "manifest.toml"))
        check(installed, "the mod package was installed from the mods view")
        before, after = region(shot("before"), L["package_list"]), region(shot("installed"), L["package_list"])
        check(before is not None and after is not None and before != after, "the installed package is listed")
        # Second start, the image remembered: no setup in the way of the mods view.
        script = ";".join(["wait:40", "view:mods", "wait:10", click("packages_page"), "wait:10",
                           "shot:" + shot("restarted"), "quit"])
        rc, out = launcher_run(copy, work, "restart", x.display, script, ["--launcher"])
        check(after is not None and after != before and region(shot("restarted"), L["package_list"]) == after,
              "after a restart the mods view lists the installed package")
        # Third start, the image named on the command line: Play, into the game.
        script = ";".join(["wait:40", click("play"), "wait:60"])
        rc, out = launcher_run(copy, work, "play", x.display, script, ["--exit-at-frame", "30", "--launcher", image])
        check(rc == 0 and ("launcher: action=0 rom=%s" % image) in out and native_dispatches(out) > 0 and
              "exit: RUN_FRAMES reached after 30 frames" in out, "Play left the launcher into the game")
        check(not re.search(r"Wrong ROM|ROM not recognized|continuing anyway|is not the image its compiled", out) and
              "[sws_layers] GPU layers ON" in out, "the game runs the verified image with its compiled entries")
        # The program in the project, whose src/gen has no table source: it
        # asks for the preparation, and Play waits for it.
        script = ";".join(["wait:40", click("play"), "wait:60", "quit"])
        rc, out = launcher_run(program, work, "in the project", x.display, script, ["--launcher", image])
        check(rc == 0 and "launcher: action=1" in out and "launcher: action=0" not in out,
              "in the project without generated sources, Play waits for the preparation")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--rom", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--public-rom", required=True)
    ap.add_argument("--fields", type=int, default=300)
    ap.add_argument("--change", default="00:8306", help="the instruction the changed program generates differently")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    work = os.path.join(build, "title-runs")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The floor-only program runs as a copy in the runs' folder, so that the
    # files it keeps beside itself (rom.cfg among them) are not left in the
    # build folder for the other tests to find.
    floor_program = os.path.join(work, "floor-program", "starward")
    os.makedirs(os.path.dirname(floor_program))
    shutil.copy2(a.floor, floor_program)
    crc, sha = digests(a.rom)
    # tools/run is started as a user starts it: what it builds is its own
    # choice (no STARWARD_BUILD_TARGET from here). The folder's own builds
    # below make the program alone, as tools/run does.
    tools_env = dict(os.environ, STARWARD_BUILD_DIR=build, STARWARD_ROM_CRC32=crc, STARWARD_ROM_SHA256=sha)
    tools_env.pop("STARWARD_BUILD_TARGET", None)
    build_env = dict(tools_env, STARWARD_BUILD_TARGET="starward")
    print("title image %s: CRC-32 %s, SHA-256 %s" % (a.rom, crc, sha), flush=True)

    # A build folder of its own, configured as tools/build does (tests and
    # benchmarks among its targets: tools/run must build the program alone).
    # The image and its digests of an earlier run are forgotten: tools/run
    # gives them again, and the image may have changed since.
    rc = subprocess.call(["cmake", "-S", a.root, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                          "-DSTARWARD_GEN_TEST_CHANGE=",
                          "-DSTARWARD_ROM=", "-DSTARWARD_ROM_CRC32=", "-DSTARWARD_ROM_SHA256="],
                         stdout=subprocess.DEVNULL)
    if not check(rc == 0, "the title build folder is configured"):
        return 1

    # The README's command on the title's image, as a new user gives it (no
    # digest pinned: the image's header and entry bytes tell it): build with
    # it, then play it. The build is the program's alone.
    # Test and benchmark outputs an earlier run left are removed first, so
    # that a build of everything would have to make them again.
    before = ninja_log(build)
    for output in before:
        if test_outputs(output) and os.path.isfile(os.path.join(build, output)):
            os.remove(os.path.join(build, output))
    run, args = headless_args(work, "title-main", a.fields, a.rom)
    unpinned = {k: v for k, v in tools_env.items() if k not in ("STARWARD_ROM_CRC32", "STARWARD_ROM_SHA256")}
    rc, took, out = run_logged([os.path.join(a.root, "tools", "run")] + args,
                               program_env(dict(unpinned, **RUNNERS["main"])), run, os.path.join(run, "log"), 3600)
    print("tools/run (build and %d fields): %.1f s" % (a.fields, took), flush=True)
    check(rc == 0, "tools/run on the title image exits with 0 (%d)" % rc)
    check("tools/run: the title's image (no copier header): building with its compiled entries" in out,
          "tools/run names the title's image")
    dispatch = os.path.join(build, "src", "gen", "dispatch_v2.c")
    if not check(os.path.isfile(dispatch), "the generated sources are in the build folder"):
        print(out[-4000:])
        return 1
    check(not os.path.isdir(os.path.join(a.root, "src", "gen")), "nothing was generated into the checkout")
    check(re.search(r'const char kImageSha256\[\] = "%s";' % sha, open(dispatch).read()) is not None,
          "the module records the digests of the image it was generated from")
    built = [o for o, e in ninja_log(build).items() if before.get(o) != e]
    strays = [o for o in built if test_outputs(o)]
    check("starward" in built and not strays,
          "tools/run builds the program, not the tests or benchmarks (%d outputs, %d of tests or benchmarks: %s)" %
          (len(built), len(strays), ", ".join(strays[:3])))
    rows = entry_table_rows(dispatch)
    check(rows > 0 and native_dispatches(out) > 0,
          "the program's table has %d records and its compiled entries ran (%d calls)" % (rows, native_dispatches(out)))
    # Verified silently against the digests the module carries, and taken by
    # the title layer as its own image (its GPU layers go on for the default
    # 240 pictures/s only over the title's image).
    check(not re.search(r"Wrong ROM|ROM not recognized|continuing anyway|CRC mismatch", out) and
          "is not the image its compiled entries were generated from" not in out and
          "[sws_layers] GPU layers ON" in out, "the image is verified as the title's")
    check("second core: guest worker thread started" not in out, "the main runner kept the guest on its thread")
    check("mods: unavailable" not in out and "invalid SNES mod target identity" not in out,
          "the mods runtime is available for the title's identity")
    program = os.path.join(build, "starward")
    compiled = {"main": field_record(run)}
    launcher_checks(program, a.rom, sha)

    rc, took, out = 0, 0.0, ""
    run, args = headless_args(work, "title-second-core", a.fields, a.rom)
    rc, took, out = run_logged([program] + args, program_env(RUNNERS["second-core"]), run, os.path.join(run, "log"), 600)
    print("title program, second core, %d fields: %.1f s" % (a.fields, took), flush=True)
    check(rc == 0 and "second core: guest worker thread started" in out, "the second core ran the guest")
    compiled["second-core"] = field_record(run)

    for name, extra in RUNNERS.items():
        run, args = headless_args(work, "floor-" + name, a.fields, a.rom)
        rc, took, out = run_logged([floor_program] + args, program_env(extra), run, os.path.join(run, "log"), 600)
        print("floor-only program, %s, %d fields: %.1f s" % (name, a.fields, took), flush=True)
        check(rc == 0 and native_dispatches(out) == 0 and
              ("second core: guest worker thread started" in out) == (name == "second-core"),
              "the floor-only program ran (%s)" % name)
        floor = field_record(run)
        c = compiled[name]
        check(len(c["pictures"]) >= a.fields - 1 and len(c["wram"]) >= a.fields - 1 and c["sound"],
              "%s: %d pictures, %d field ends, sound" % (name, len(c["pictures"]), len(c["wram"])))
        diff = first_difference(c, floor)
        check(diff is None, "%s: pictures, sound and work RAM equal the floor's (%s)" % (name, diff or "all equal"))
        if name == "main":
            floor_main = floor

    # The same image with a copier header is the title's image: the same sources.
    headered = os.path.join(work, "title-headered.sfc")
    with open(headered, "wb") as f:
        f.write(bytes(512) + open(a.rom, "rb").read())
    run, args = headless_args(work, "title-headered", 2, headered)
    rc, took, out = run_logged([os.path.join(a.root, "tools", "run")] + args, program_env(tools_env), run,
                               os.path.join(run, "log"), 1800)
    check(rc == 0 and "tools/run: the title's image (with a copier header)" in out and native_dispatches(out) > 0 and
          "is not the image its compiled entries were generated from" not in out,
          "a copier header: still the title's image, its compiled entries on")

    # One byte of the image changed, named on the command line: used anyway
    # after the warning, but the mods' commit refuses an image that is not the
    # catalog's, and that ends the start-up. Without the mods the program plays
    # it with every routine in the floor, and says why its layers are off.
    edited = os.path.join(work, "title-edited.sfc")
    data = bytearray(open(a.rom, "rb").read())
    data[0x7FF0] ^= 0x01
    with open(edited, "wb") as f:
        f.write(bytes(data))
    run, args = headless_args(work, "edited-mods", 30, edited)
    rc, took, out = run_logged([program] + args, program_env(RUNNERS["main"]), run, os.path.join(run, "log"), 600)
    check(rc == 1 and "continuing anyway" in out and
          "mods: plan rejected: The selected ROM does not match this mod catalog target.\n" in out and
          "SnesInit" not in out, "a changed byte with the mods: the refused commit ends the start-up")
    run, args = headless_args(work, "edited", 30, edited, mods=False)
    rc, took, out = run_logged([program] + args, program_env(RUNNERS["main"]), run, os.path.join(run, "log"), 600)
    check(rc == 0 and "continuing anyway" in out and
          "program module main: this ROM is not the image its compiled entries were generated from" in out and
          '"native_dispatches":0,' in out and "[sws_layers] GPU layers off (this ROM is not the title's image)" in out,
          "a changed byte: no compiled entry runs, and the reasons are the real ones")

    # One generated instruction changed: the compare must fail.
    t0 = time.monotonic()
    rc = subprocess.call([os.path.join(a.root, "tools", "build"), "-DSTARWARD_ROM=" + os.path.abspath(a.rom),
                          "-DSTARWARD_GEN_TEST_CHANGE=" + a.change], env=build_env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    print("the changed program rebuilt: %.1f s" % (time.monotonic() - t0), flush=True)
    check(rc == 0, "the program with one generated instruction changed builds")
    run, args = headless_args(work, "changed-main", a.fields, a.rom)
    rc, took, out = run_logged([program] + args, program_env(RUNNERS["main"]), run, os.path.join(run, "log"), 600)
    changed = field_record(run)
    diff = first_difference(changed, floor_main)
    check(diff is not None, "one changed generated instruction fails the compare (%s)" % (diff or "no difference"))
    subprocess.call(["cmake", "-B", build, "-DSTARWARD_GEN_TEST_CHANGE="], stdout=subprocess.DEVNULL)

    # Any other ROM: played in the floor (without the mods, which refuse it),
    # and the first line says why. The build keeps the title's compiled entries
    # (the program turns them off for this image), and so does a ZIP given by
    # mistake, which is played as any other image named on the command line.
    run, args = headless_args(work, "public", 2, os.path.abspath(a.public_rom), mods=False)
    rc, took, out = run_logged([os.path.join(a.root, "tools", "run")] + args, program_env(tools_env), run,
                               os.path.join(run, "log"), 1800)
    check(rc == 0 and re.search(r"^tools/run: every routine runs in the interpreter floor: not the title's image: "
                                r"size is \d+ bytes, expected 1048576; CRC-32 is [0-9A-F]{8}, expected %s" % crc, out,
                                re.M) is not None,
          "a public test ROM: one line with the failed checks")
    check(os.path.isfile(dispatch) and
          "program module main: this ROM is not the image its compiled entries were generated from" in out,
          "a public test ROM: the title build is kept, its compiled entries off for this image")
    zipped = os.path.join(work, "title.zip")
    with open(zipped, "wb") as f:
        f.write(b"PK\3\4" + open(a.rom, "rb").read())
    run, args = headless_args(work, "zip", 2, zipped, mods=False)
    rc, took, out = run_logged([os.path.join(a.root, "tools", "run")] + args, program_env(tools_env), run,
                               os.path.join(run, "log"), 1800)
    check(rc == 0 and "[Launcher] Archive, not a ROM: '" in out and "SnesInit: ok" in out and os.path.isfile(dispatch) and
          "program module main: this ROM is not the image its compiled entries were generated from" in out,
          "a ZIP: played in the floor, the title build kept")

    # The title program again, as it was first built: its image verified and
    # its compiled entries on.
    run, args = headless_args(work, "title-again", 2, a.rom)
    rc, took, out = run_logged([program] + args, program_env(RUNNERS["main"]), run, os.path.join(run, "log"), 600)
    check(rc == 0 and native_dispatches(out) > 0 and
          "is not the image its compiled entries were generated from" not in out and
          not re.search(r"Wrong ROM|ROM not recognized|continuing anyway", out),
          "the build folder still holds the title program")

    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
