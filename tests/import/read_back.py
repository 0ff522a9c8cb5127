#!/usr/bin/env python3
"""The runner's DXF export read back by ezdxf, a reader of its own.

read_back.py RUNNER SESSION OUT.dxf: plays SESSION with --dxf OUT.dxf and checks what ezdxf reads.
Exits 77 (skipped) when ezdxf is not installed.
"""
import collections
import subprocess
import sys

try:
    import ezdxf
except ImportError:
    print("skipped: ezdxf is not installed (apt-get install python3-ezdxf)")
    sys.exit(77)

runner, session, out = sys.argv[1:4]
subprocess.run([runner, "--out", out + ".txt", "--dxf", out, session], check=True)

doc = ezdxf.readfile(out)
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, expected {wanted!r}")


expect("$INSUNITS", doc.header.get("$INSUNITS"), 4)
counts = collections.Counter((e.dxf.layer, e.dxftype()) for e in doc.modelspace())
# The outline's twelve segments and each copy's; the second copy loses the inner fillet, which
# its distance swallows.
expect("entities by layer and kind", dict(counts), {
    ("OUTLINE", "LINE"): 6, ("OUTLINE", "ARC"): 6,
    ("HOLES", "CIRCLE"): 3, ("HOLES", "LINE"): 2, ("HOLES", "ARC"): 2,
    ("OFFSET_R1P1_C1", "LINE"): 6, ("OFFSET_R1P1_C1", "ARC"): 6,
    ("OFFSET_R1P1_C2", "LINE"): 6, ("OFFSET_R1P1_C2", "ARC"): 5,
    ("OFFSET_R1P2_C1", "LINE"): 2, ("OFFSET_R1P2_C1", "ARC"): 2,
    ("OFFSET_R1P3_C1", "CIRCLE"): 1,
})
# ezdxf adds a layer Defpoints of its own when it reads a file.
layers = sorted(layer.dxf.name for layer in doc.layers if layer.dxf.name != "Defpoints")
expect("layers", layers, sorted(["0", "OUTLINE", "HOLES", "OFFSET_R1P1_C1", "OFFSET_R1P1_C2",
                                 "OFFSET_R1P2_C1", "OFFSET_R1P3_C1"]))
# The first copy's outline, an offset of 4 outwards: its bottom line lies at y = -4.
bottom = [e for e in doc.modelspace().query("LINE[layer=='OFFSET_R1P1_C1']")
          if abs(e.dxf.start.y + 4) < 1e-9 and abs(e.dxf.end.y + 4) < 1e-9]
expect("the first copy's bottom line at y = -4", len(bottom), 1)
# GROUP stays on in the later passes: each copy is a group.
groups = [(name, len(list(group))) for name, group in doc.groups]
expect("groups", groups, [("*A1", 12), ("*A2", 11), ("*A3", 4), ("*A4", 1)])
auditor = doc.audit()
expect("errors ezdxf's audit finds", [str(e.message) for e in auditor.errors], [])

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
