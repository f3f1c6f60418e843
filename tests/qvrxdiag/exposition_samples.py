"""Prints the samples of Prometheus text-format files, one a line, as
NAME{LABELS} with the labels sorted by name (as an exporter serves them),
without the values: two files' samples then compare line for line.
usage: exposition_samples.py FILE..."""
import re
import sys

SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? \S+$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')

for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as text:
        for line in text:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            match = SAMPLE.match(line)
            if not match:
                sys.exit(f"{path}: not a sample: {line}")
            labels = sorted(LABEL.findall(match.group(2) or ""))
            print(match.group(1) + "{" + ",".join(f'{k}="{v}"' for k, v in labels) + "}")
