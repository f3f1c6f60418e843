"""Checks a JSON Schema, then every line of the given JSON Lines files
against it. A Windows console's CR before the line feed is allowed.
usage: validate_json_lines.py SCHEMA FILE..."""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            lines = f.read().split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        if not lines:
            print(f"{name}: no lines")
            failures += 1
        for number, raw in enumerate(lines, 1):
            try:
                # The reader promises 7-bit ASCII.
                text = raw.removesuffix(b"\r").decode("ascii")
                errors = [e.message for e in validator.iter_errors(json.loads(text))]
            except (UnicodeDecodeError, json.JSONDecodeError) as error:
                errors = [str(error)]
            for error in errors:
                print(f"{name}:{number}: {error}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
