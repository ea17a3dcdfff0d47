#!/usr/bin/env python3
"""Compares two plixo-xref builds on random generated projects, byte for byte.

    scripts/compare-xref.py OLD NEW [--projects N] [--seed S] [--jobs J] [--keep DIR]

OLD and NEW are plixo-xref binaries (a build of an earlier commit and the current one).
For each of N random projects (modules, classes and forms with procedures, properties,
events, variables and constants; locals that hide members, declarations of the same name
in other components, strings, comments, Rem, underscores, letters beyond ASCII, now and
then lines past 10000) both binaries write the listing, the --json tree and the --rtf
report (with its stdout message); the outputs must be equal, except the report's date and
time, which are masked. Prints one line per difference and a summary; exit status 0 when
everything is equal, 1 otherwise, 2 on a wrong call.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

NOUNS = ["Order", "Customer", "Invoice", "Price", "Total", "Account", "Item", "Stock",
         "Report", "Field", "Buffer", "Tax", "Address", "Payment", "Rate", "Line"]
VERBS = ["Get", "Set", "Load", "Save", "Calc", "Find", "Update", "Check", "Show", "Clear"]


def make_project(folder, seed):
    """Writes a random project into folder; returns the .vbp path."""
    rng = random.Random(seed)
    count = rng.randint(0, 9) if rng.random() < 0.1 else rng.randint(1, 14)
    comps = []
    for k in range(count):
        kind = rng.choice(["bas", "bas", "cls", "frm", "ctl"]) if rng.random() < 0.95 else "bas"
        noun = rng.choice(NOUNS)
        prefix = {"bas": "m", "cls": "c", "frm": "frm", "ctl": "uc"}[kind]
        name = prefix + noun + str(k)
        members = []
        used = set()
        for _ in range(rng.randint(0, 9)):
            mname = rng.choice(VERBS) + rng.choice(NOUNS) + (str(rng.randint(0, count)) if rng.random() < 0.7 else "")
            if mname.lower() in used:
                continue
            used.add(mname.lower())
            mkind = rng.choice(["sub", "function", "sub", "property", "variable", "constant", "event"])
            if mkind == "event" and kind == "bas":
                mkind = "sub"
            scope = rng.choice(["Public", "Public", "Private", "Friend"] if kind != "bas" else ["Public", "Private"])
            if mkind in ("variable", "constant", "event") and scope == "Friend":
                scope = "Public"
            members.append({"name": mname, "kind": mkind, "scope": scope, "static": rng.random() < 0.15})
        comps.append({"name": name, "kind": kind, "members": members})

    all_names = [c["name"] for c in comps] + [m["name"] for c in comps for m in c["members"]]

    def some_name():
        if not all_names:
            return "Nothing"
        n = rng.choice(all_names)
        r = rng.random()
        if r < 0.1:
            return n.upper()
        if r < 0.15:
            return n.lower()
        return n

    def body_line(proc):
        n = some_name()
        m = some_name()
        choice = rng.randint(0, 15)
        if choice == 0:
            return f'    Dim {n} As Long'
        if choice == 1:
            return f'    Dim x As New {n}'
        if choice == 2:
            return f'    s = "{n} is here" & {m}'
        if choice == 3:
            return f"    x = 1 ' {n}"
        if choice == 4:
            return f"    x = {n}: Rem {m}"
        if choice == 5:
            return f"    m_{n} = {n}_Click + {m}"
        if choice == 6:
            return f'    MsgBox "It\'s": {n}'
        if choice == 7:
            return f"    Me.{n} = x.{m}({n})"
        if choice == 8:
            return f"    Call {n}(\xe4rger, \"\xfc\") ' {m}"
        if choice == 9:
            return f"    {proc} = {n} + {m}"
        if choice == 10:
            return f"    Private {n}"
        if choice == 11:
            return f"    If {n} Then {m} = 2"
        if choice == 12:
            return f"  {n}"
        if choice == 13:
            return f"    Static {n} As Integer"
        return f"    Debug.Print {n}; {m}"

    vbp = ["Type=Exe"]
    for c in comps:
        kind = c["kind"]
        file = c["name"] + "." + kind
        line_tag = {"bas": "Module", "cls": "Class", "frm": "Form", "ctl": "UserControl"}[kind]
        if kind in ("bas", "cls"):
            vbp.append(f"{line_tag}={c['name']}; {file}")
        else:
            vbp.append(f"{line_tag}={file}")
        out = []
        if kind == "cls":
            out += ["VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True", "END"]
        elif kind == "frm":
            out += ["VERSION 5.00", f"Begin VB.Form {c['name']}", f'   Caption         =   "{c["name"]}"',
                    "   ClientHeight    =   3000", "End"]
        elif kind == "ctl":
            out += ["VERSION 5.00", f"Begin VB.UserControl {c['name']}", "   ClientHeight    =   3000", "End"]
        out.append(f'Attribute VB_Name = "{c["name"]}"')
        if kind == "cls":
            out += ["Attribute VB_GlobalNameSpace = False", "Attribute VB_Creatable = True"]
        out.append("Option Explicit")
        for m in c["members"]:
            if m["kind"] == "variable":
                out.append(f"{m['scope']} {m['name']} As Long")
            elif m["kind"] == "constant":
                out.append(f"{m['scope']} Const {m['name']} As Long = {rng.randint(0, 99)}")
            elif m["kind"] == "event":
                out.append(f"{m['scope']} Event {m['name']}(ByVal x As Long)")
        for _ in range(rng.randint(0, 3)):
            out.append(f"Dim {some_name()} As Integer")
        if rng.random() < 0.2:
            out.append(f"Private {some_name()} As String")
        for m in c["members"]:
            if m["kind"] in ("variable", "constant", "event"):
                continue
            static = "Static " if m["static"] else ""
            if m["kind"] == "property":
                heads = [("Get", f"() As Long"), ("Let", "(ByVal v As Long)")]
                for which, args in heads:
                    out.append(f"{m['scope']} {static}Property {which} {m['name']}{args}")
                    for _ in range(rng.randint(0, 6)):
                        out.append(body_line(m["name"]))
                    out.append("End Property")
                continue
            word = "Sub" if m["kind"] == "sub" else "Function"
            out.append(f"{m['scope']} {static}{word} {m['name']}(ByVal x As Long)")
            for _ in range(rng.randint(0, 12)):
                out.append(body_line(m["name"]))
            if rng.random() < 0.02:
                out += ["    ' filler"] * 10000
                out.append(body_line(m["name"]))
            out.append(f"End {word}")
            out.append("")
        with open(os.path.join(folder, file), "wb") as f:
            f.write(("\r\n".join(out) + "\r\n").encode("cp1252"))
    vbp.append(f'Name="Gen{seed}"')
    path = os.path.join(folder, f"Gen{seed}.vbp")
    with open(path, "wb") as f:
        f.write(("\r\n".join(vbp) + "\r\n").encode("cp1252"))
    return path


DATE = re.compile(rb"\d{1,2}/\d{1,2}/\d{2,4} \d{1,2}:\d{2}:\d{2}( [AP]M)?")


def run(binary, args, cwd):
    env = dict(os.environ, LC_ALL="C", TZ="UTC", PLIXO_THREADS=os.environ.get("PLIXO_THREADS", "4"))
    result = subprocess.run([binary] + args, cwd=cwd, capture_output=True, env=env, timeout=600)
    return result.returncode, result.stdout, result.stderr


def compare(old, new, seed, root):
    folder = os.path.join(root, f"p{seed}")
    os.makedirs(folder, exist_ok=True)
    vbp = make_project(folder, seed)
    problems = []
    for what, args in (("listing", [vbp]), ("json", ["--json", vbp]), ("rtf", None)):
        if args is None:
            outputs = []
            for tag, binary in (("old", old), ("new", new)):
                rtf = os.path.join(folder, f"{tag}.rtf")
                code, out, err = run(binary, ["--rtf", rtf, vbp], folder)
                with open(rtf, "rb") as f:
                    body = DATE.sub(b"<date>", f.read())
                outputs.append((code, out.replace(f"{tag.upper()}.RTF".encode(), b"X.RTF"), err, body))
        else:
            outputs = [run(binary, args, folder) for binary in (old, new)]
        if outputs[0] != outputs[1]:
            problems.append(f"project {seed}: {what} differs (kept in {folder})")
    if not problems:
        shutil.rmtree(folder)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--projects", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="folder for the projects (default: a temporary one)")
    args = parser.parse_args()
    for binary in (args.old, args.new):
        if not os.access(binary, os.X_OK):
            print(f"compare-xref: {binary}: not an executable", file=sys.stderr)
            return 2
    args.old = os.path.abspath(args.old)
    args.new = os.path.abspath(args.new)
    root = args.keep or tempfile.mkdtemp(prefix="compare-xref-")
    os.makedirs(root, exist_ok=True)
    problems = []
    seeds = range(args.seed, args.seed + args.projects)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for found in pool.map(lambda s: compare(args.old, args.new, s, root), seeds):
            for problem in found:
                print(problem)
            problems += found
    print(f"compare-xref: {args.projects} projects, {3 * args.projects} outputs compared, "
          f"{len(problems)} differ")
    if not problems and not args.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
