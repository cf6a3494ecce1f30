#!/usr/bin/python3
"""Judges the small dense SVD against numpy's.

The test writes each matrix it decomposed (column-major) with the U, s and VT it got. Here numpy
decomposes the same matrix: the singular values must agree, U·diag(s)·VT must give the matrix
back, U and VT must be orthogonal, and each singular vector of a well separated value must be
numpy's, up to its sign. Prints "all judged" when every case holds.
"""
import json
import sys

import numpy as np


def square(values, n):
    return np.array(values, dtype=float).reshape(n, n, order="F")


def judge(case):
    n = case["n"]
    a = square(case["A"], n)
    u, s, vt = square(case["U"], n), np.array(case["s"]), square(case["VT"], n)
    nu, ns, nvt = np.linalg.svd(a)
    scale = max(1.0, ns[0])
    tol = 1e-13 * n * scale
    problems = []
    if case["result"] != 0:
        problems.append(f"result {case['result']}")
    if np.any(s < 0) or np.any(np.diff(s) > 0):
        problems.append("singular values not sorted and non-negative")
    if np.max(np.abs(s - ns)) > tol:
        problems.append(f"singular values differ by {np.max(np.abs(s - ns)):.3g}")
    if np.max(np.abs(u @ np.diag(s) @ vt - a)) > tol:
        problems.append("U·diag(s)·VT is not the matrix")
    eye = np.eye(n)
    if np.max(np.abs(u.T @ u - eye)) > 1e-13 * n or np.max(np.abs(vt @ vt.T - eye)) > 1e-13 * n:
        problems.append("factors not orthogonal")
    for i in range(n):
        gaps = [abs(ns[i] - ns[j]) for j in range(n) if j != i]
        if gaps and min(gaps) < 1e-6 * scale:
            continue  # a repeated value: its vectors span a space, no one vector is right
        for ours, theirs, name in ((u[:, i], nu[:, i], "U"), (vt[i], nvt[i], "VT")):
            sign = 1.0 if ours @ theirs >= 0 else -1.0
            if np.max(np.abs(ours - sign * theirs)) > 1e-8:
                problems.append(f"{name} vector {i} is not numpy's")
    rank = case.get("rank")
    if rank is not None:
        if np.linalg.matrix_rank(a) != rank or np.count_nonzero(s > 1e-12 * scale) != rank:
            problems.append(f"rank is not {rank}")
    return [f"{case['name']} (order {n}): {p}" for p in problems]


def main():
    cases = json.load(open(sys.argv[1]))
    failures = [f for case in cases for f in judge(case)]
    for f in failures:
        print(f)
    print(f"cases judged: {len(cases)}")
    if not failures:
        print("all judged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
