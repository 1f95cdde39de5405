#!/usr/bin/env python3
"""Holds the arms the coverage build's runs took against the checked-in list.

  check_arms.py --list LIST --scope SCOPE --report OUT [--manifest M] ARMS_FILE...

ARMS_FILE: what one run of test_recomp_cov wrote (count, unit, arm per line,
the arm being "entry site kind target"). The arms of the title's program
(units lockstep::sound/...) are the ones held to account; a run of another
program over the same code (the upper-bank, engine and top images) counts for
the same arm. LIST names, one a line, "entry site kind target | reason", the
arms no test can take; SCOPE names the entries (one a line, "entry XX:XXXX-XX:XXXX" for
the arms of an entry whose site lies in that range, or "bank XX" for every
entry of a bank) whose every arm must be taken or listed.

The run-time checks that hand an instruction to the floor (the access,
pointer, stack and mode guards: kind "guard") are counted but held to nothing:
each hands that one instruction, unchanged, to the floor; the report gives per
entry how many there are and how many fired in a run. The folded form's own
arms (kinds fold-run: a run's folded form entered, fold-gate: its gate found
closed, fold-guard and fold-leave: a check or an access the short ways do not
take sends one instruction to the per-instruction form) are counted the same
way, from the shipped-form runs (test_recomp_shipped) alone: a run of the
per-instruction build never enters a folded form. Of these, the fold-run arm
at an entry's own address (the folded run its prologue goes into, the one
every caller from the floor reaches first) is held like the others: taken in
a shipped-form run or listed with its reason.

Fails when an arm in scope is neither taken nor listed, when a listed arm is
taken after all or is no arm of the program, or when a run wrote nothing.
OUT gets the report: per entry its arms, the arms taken, and those not; with
the generator's manifest M of the title's program (its "entry NAME ..." lines)
also the entries that have no arm at all (straight runs with no branch, call or
hand-over site), so the report names every compiled entry.
"""
import argparse
import collections
import sys

TITLE = "lockstep::sound/"


def read_list(path):
    listed = {}
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = "" if line.lstrip().startswith("#") else line.strip()
        if not line:
            continue
        arm, sep, reason = line.partition("|")
        arm, reason = " ".join(arm.split()), reason.strip()
        if not sep or not reason or len(arm.split()) != 4:
            raise SystemExit("%s:%d: want 'entry site kind target | reason'" % (path, n))
        if arm in listed:
            raise SystemExit("%s:%d: %s is listed twice" % (path, n, arm))
        listed[arm] = reason
    return listed


def a24(text):
    bank, _, off = text.partition(":")
    return int(bank, 16) << 16 | int(off, 16)


def entry_run(arm):
    """The fold-run arm at its entry's own address: "bank_BB_AAAA_MxXy BB:AAAA fold-run -"."""
    entry, site, kind = arm.split()[:3]
    parts = entry.split("_")
    return kind == "fold-run" and len(parts) == 4 and site.upper() == ("%s:%s" % (parts[1], parts[2])).upper()


def read_scope(path):
    """Whether an arm is checked: its entry is named (whole, or the arms whose
    site lies in a range "entry XX:XXXX-XX:XXXX"), or its bank is."""
    entries, banks, ranges = set(), set(), {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "bank":
            banks.add(line[1].upper())
        elif len(line) > 1:
            lo, _, hi = line[1].partition("-")
            ranges.setdefault(line[0], []).append((a24(lo), a24(hi)))
        else:
            entries.add(line[0])

    def checked(arm):
        entry, site = arm.split()[:2]
        if entry in entries or entry.split("_")[1].upper() in banks:
            return True
        return any(lo <= a24(site) <= hi for lo, hi in ranges.get(entry, ()))
    return checked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--scope", required=True)
    ap.add_argument("--report", required=True)
    ap.add_argument("--manifest")
    ap.add_argument("arms", nargs="+")
    a = ap.parse_args()
    taken = collections.Counter()
    title = collections.OrderedDict()  # arm -> entry, in emission order
    guards = collections.OrderedDict()  # guard arm -> entry
    folds = collections.OrderedDict()  # folded-form arm -> entry
    for path in a.arms:
        try:
            lines = open(path, encoding="utf-8").read().splitlines()
        except OSError as e:
            print("no arms from a run: %s" % e)
            return 1
        if not lines:
            print("no arms from a run: %s is empty" % path)
            return 1
        # A run of the per-instruction build (no folded form entered) counts
        # no folded-form arm: its gate tests all go to the per-instruction form.
        rows = [line.split("\t") for line in lines]
        shipped = any(int(c) and arm.split()[2] == "fold-run" for c, _, arm in rows)
        for count, unit, arm in rows:
            if shipped or not arm.split()[2].startswith("fold-"):
                taken[arm] += int(count)
            if unit.startswith(TITLE):
                kind = arm.split()[2]
                into = guards if kind == "guard" else folds if kind.startswith("fold-") else title
                into.setdefault(arm, arm.split()[0])
                if entry_run(arm):
                    title.setdefault(arm, arm.split()[0])
    listed = read_list(a.list)
    in_scope = read_scope(a.scope)
    per_entry = collections.OrderedDict()
    if a.manifest:
        for line in open(a.manifest, encoding="utf-8"):
            if line.startswith("entry "):
                per_entry.setdefault(line.split()[1], [])
    for arm, entry in title.items():
        per_entry.setdefault(entry, []).append(arm)
    guards_of = collections.Counter(guards.values())
    fired_of = collections.Counter(e for g, e in guards.items() if taken[g])
    folds_of = collections.Counter(folds.values())
    folds_taken_of = collections.Counter(e for g, e in folds.items() if taken[g])
    for entry in list(guards_of) + list(folds_of):
        per_entry.setdefault(entry, [])
    faults = []
    for arm in listed:
        if arm not in title:
            faults.append("listed, but no arm of the title's program: %s" % arm)
        elif taken[arm]:
            faults.append("listed, but a run takes it (%d times): %s" % (taken[arm], arm))
    out = []
    totals = collections.Counter()
    for entry in sorted(per_entry):
        arms = per_entry[entry]
        got = [x for x in arms if taken[x]]
        named = [x for x in arms if not taken[x] and x in listed]
        left = [x for x in arms if not taken[x] and x not in listed]
        scoped = any(in_scope(x) for x in arms)
        totals["entries"] += 1
        totals["arms"] += len(arms)
        totals["taken"] += len(got)
        totals["listed"] += len(named)
        totals["left"] += len(left)
        if scoped:
            totals["scope entries"] += 1
            totals["scope arms"] += sum(1 for x in arms if in_scope(x))
            totals["scope left"] += sum(1 for x in left if in_scope(x))
        totals["guards"] += guards_of[entry]
        totals["fired"] += fired_of[entry]
        totals["folds"] += folds_of[entry]
        totals["folds taken"] += folds_taken_of[entry]
        out.append("%s arms %d taken %d listed %d not taken %d guards %d fired %d folded %d taken %d%s" % (
            entry, len(arms), len(got), len(named), len(left), guards_of[entry], fired_of[entry],
            folds_of[entry], folds_taken_of[entry], " (checked)" if scoped else ""))
        for x in named:
            out.append("  listed %s | %s" % (" ".join(x.split()[1:]), listed[x]))
        for x in left:
            out.append("  not taken %s" % " ".join(x.split()[1:]))
            if in_scope(x):
                faults.append("no run takes it and the list does not name it: %s" % x)
    summary = ("entries %(entries)d, arms %(arms)d, taken %(taken)d, listed %(listed)d, not taken %(left)d; "
               "checked: entries %(scope entries)d, arms %(scope arms)d, not taken %(scope left)d; "
               "guards %(guards)d, fired in a run %(fired)d; "
               "folded-form arms %(folds)d, taken in a run %(folds taken)d" % totals)
    kinds = sorted(set(x.split()[2] for x in folds))
    summary += "".join("\n  %s: %d, taken %d" % (k, sum(1 for x in folds if x.split()[2] == k),
                                                  sum(1 for x in folds if x.split()[2] == k and taken[x]))
                       for k in kinds)
    with open(a.report, "w", encoding="utf-8") as f:
        f.write(summary + "\n" + "\n".join(out) + "\n")
    print(summary)
    print("report: %s" % a.report)
    for x in faults:
        print(x)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
