#!/usr/bin/python3
"""Reads ":pdaf:" trace lines the way a host tool does, with the standard Base64 and JSON readers.

Input: a JSON file {"traces": [{"log": text, "hex": bytes as hex, "ch": n, "index": n,
"lines": n, "lastChars": n}]}. For each trace the lines are joined after removing ":pdaf:" and the
".." markers; the result must be one JSON object whose data decodes to exactly the bytes given, with
the number of Base64 lines and the length of the last one as given.
Prints "all judged" when every item holds.
"""
import base64
import json
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def judge_trace(t, n):
    lines = [l for l in t["log"].split("\n") if l]
    check(all(l.startswith(":pdaf:") for l in lines), f"{n}: a line without the :pdaf: head")
    body = [l[len(":pdaf:"):] for l in lines]
    head, data = body[0], body[1:]
    check(head.endswith(".."), f"{n}: head line does not end with ..")
    pieces = [head[:-2]]
    for i, d in enumerate(data):
        check(d.startswith(".."), f"{n}: data line {i} does not start with ..")
        d = d[2:]
        if i + 1 < len(data):
            check(d.endswith(".."), f"{n}: data line {i} does not end with ..")
            d = d[:-2]
        pieces.append(d)
    try:
        record = json.loads("".join(pieces))
    except ValueError as e:
        failures.append(f"{n}: not one JSON object: {e}")
        return
    check(record.get("ch") == t["ch"], f"{n}: ch {record.get('ch')}")
    check(record.get("index") == t["index"], f"{n}: index {record.get('index')}")
    check(record.get("type") == "channel", f"{n}: type {record.get('type')}")
    raw = base64.b64decode(record["data"], validate=True)
    check(raw == bytes.fromhex(t["hex"]), f"{n}: {len(raw)} bytes decoded, not the record's")
    check(len(data) == t["lines"], f"{n}: {len(data)} Base64 lines, not {t['lines']}")
    b64 = pieces[1:]
    check(all(len(p) == 108 for p in b64[:-1]), f"{n}: a full line is not 108 characters")
    check(b64[-1].endswith('"}'), f"{n}: the last line does not close the object")
    last = len(b64[-1]) - 2
    check(last == t["lastChars"], f"{n}: last line has {last} characters")


def main():
    with open(sys.argv[1]) as f:
        doc = json.load(f)
    for n, t in enumerate(doc["traces"]):
        judge_trace(t, n)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main()
