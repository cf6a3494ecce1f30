#!/usr/bin/python3
"""Designs the stabiliser's controllers and prints them as
irisk/drivers/lens/control/ois_tuning_tables.cpp:

    /usr/bin/python3 irisk/drivers/lens/control/design/ois_tuning.py \
        | clang-format --assume-filename=ois_tuning_tables.cpp \
        > irisk/drivers/lens/control/ois_tuning_tables.cpp

These are our own designs, not a module maker's tuning. Each is an LQI controller over an observer
of the actuator's resonance, sampled at 1 kHz behind a zero-order hold, the plant being
w0^2 / (s^2 + w0/Q s + w0^2) from drive to position (both Q8 um, so a static gain of 1):

- the load tables of versions 9-25, each designed at the middle of its operating points' bands;
  those of the inner-loop versions on the plant as the actuator's own position loop shapes it,
  the last four with a disturbance observer and the target's feed-forward;
- the first fixed position controller, the five-state pair that every version without numbers
  falls back to: the same law with a notch on the command, realised as one state-space product.
  The other fixed members are module tuning that we do not have: they get no matrices, and the
  firmware refuses their versions.

The state feedback comes from the discrete Riccati equation of the plant with the error
integrator, the observer gain from the dual equation. Every design is checked here for closed-loop
stability over its whole band of resonance, Q 2-20 and a gain 0.8-1.25 times the model's, with
and without one sample of command delay; the script stops if a check fails. Needs python3-numpy and python3-scipy.
"""
import sys

import numpy as np
import scipy.linalg as la
import scipy.signal as sg

TS = 0.001


def modal(f, q, gain):
    """The resonance behind a zero-order hold in the firmware's modal form (output [1 0])."""
    zeta = 1.0 / (2.0 * q)
    w = 2.0 * np.pi * f
    sigma = np.exp(-zeta * w * TS)
    theta = w * np.sqrt(1.0 - zeta * zeta) * TS
    c, s = sigma * np.cos(theta), sigma * np.sin(theta)
    a = np.array([[c, s], [-s, c]])
    # ZOH numerator b1 z + b2 of the continuous plant, from the exact discretisation.
    ac = np.array([[0.0, 1.0], [-w * w, -2.0 * zeta * w]])
    bc = np.array([[0.0], [gain * w * w]])
    m = la.expm(np.block([[ac, bc], [np.zeros((1, 3))]]) * TS)
    ad, bd = m[:2, :2], m[:2, 2:]
    # Transfer function numerator of C (zI - Ad)^-1 Bd with C = [1 0].
    b1 = bd[0, 0]
    b2 = ad[0, 1] * bd[1, 0] - ad[1, 1] * bd[0, 0]
    col = np.array([b1, (b2 + b1 * c) / s])
    return a, col


def plant_model(modes):
    blocks = [modal(*m) for m in modes]
    n = 2 * len(blocks)
    a = np.zeros((n, n))
    b = np.zeros(n)
    cvec = np.zeros(n)
    for i, (ai, bi) in enumerate(blocks):
        a[2 * i:2 * i + 2, 2 * i:2 * i + 2] = ai
        b[2 * i:2 * i + 2] = bi
        cvec[2 * i] = 1.0
    return a, b, cvec


def design(modes, qz, qy, qv, r, w_process, v_noise):
    """LQI gains: integral gain, state gains, observer gains."""
    a, b, c = plant_model(modes)
    n = a.shape[0]
    # Augmented with z <- z + Ts (r - y): x = (z, plant).
    aa = np.zeros((n + 1, n + 1))
    aa[0, 0] = 1.0
    aa[0, 1:] = -TS * c
    aa[1:, 1:] = a
    ba = np.concatenate([[0.0], b]).reshape(-1, 1)
    qm = np.zeros((n + 1, n + 1))
    qm[0, 0] = qz
    qm[1:, 1:] = qy * np.outer(c, c)
    for i in range(len(modes)):
        qm[2 + 2 * i, 2 + 2 * i] += qv
    p = la.solve_discrete_are(aa, ba, qm, np.array([[r]]))
    k = la.solve(np.array([[r]]) + ba.T @ p @ ba, ba.T @ p @ aa).ravel()
    # Predictor observer x <- A x + b u + L (y - C x).
    po = la.solve_discrete_are(a.T, c.reshape(-1, 1), w_process * np.eye(n), np.array([[v_noise]]))
    lo = (a @ po @ c) / (c @ po @ c + v_noise)
    return k[0], k[1:], lo


def notch(fn, width, depth):
    t = np.tan(np.pi * width * TS)
    k = (1.0 - t) / (1.0 + t)
    m = -(1.0 + k) * np.cos(2.0 * np.pi * fn * TS)
    h = depth / 2.0
    return (1.0 - h + h * k, m, h + (1.0 - h) * k, -m, -k), m, k


def plain_matrices(modes, ki, kx, lo, notch_spec=None):
    """The controller as one state-space product, as the firmware builds it."""
    ao, bo, co = plant_model(modes)
    no = ao.shape[0]
    n = no + 1 + (2 if notch_spec else 0)
    a = np.zeros((n, n))
    bm = np.zeros((n, 2))
    kr = np.zeros(n)
    a[0, 0] = 1.0
    bm[0] = [TS, -TS]
    kr[0] = -ki
    kr[1:no + 1] = -kx
    for j in range(no):
        a[1 + j, 0] = bo[j] * kr[0]
        a[1 + j, 1:no + 1] = ao[j] - lo[j] * co + bo[j] * kr[1:no + 1]
        bm[1 + j, 1] = lo[j]
    if notch_spec:
        coeff, m, k = notch(*notch_spec)
        n1, n2 = no + 1, no + 2
        a[n1, :n1] = kr[:n1]
        a[n1, n1] = -m
        a[n1, n2] = -k
        a[n2, n1] = 1.0
        b0 = coeff[0]
        kr[:n1] *= b0
        kr[n1] = m * (1.0 - b0)
        kr[n2] = coeff[2] - b0 * k
    return a, bm, kr


def closed_loop_radius(ac, bc, cc, f, q, gain, delay, inner_loop=None):
    """Spectral radius of the controller on a true plant of (f, q, gain) with `delay` samples."""
    ap, bp, cp = inner_loop_plant(f, q, gain, inner_loop) if inner_loop else plant_model([(f, q, gain)])
    npl, nc = ap.shape[0], ac.shape[0]
    n = npl + nc + delay
    m = np.zeros((n, n))
    # States: plant, controller, delay line of the command.
    m[:npl, :npl] = ap
    m[npl:npl + nc, :npl] = np.outer(bc[:, 1], cp)
    m[npl:npl + nc, npl:npl + nc] = ac
    if delay == 0:
        m[:npl, npl:npl + nc] = np.outer(bp, cc)
    else:
        m[npl + nc, npl:npl + nc] = cc
        for d in range(1, delay):
            m[npl + nc + d, npl + nc + d - 1] = 1.0
        m[:npl, n - 1] = bp
    return max(abs(np.linalg.eigvals(m)))


def check(name, ac, bc, cc, fband, qband, inner_loop=None):
    worst = 0.0
    for f in np.linspace(fband[0], fband[1], 7):
        for q in np.geomspace(qband[0], qband[1], 5):
            for gain in (0.8, 1.0, 1.25):
                for delay in (0, 1):
                    worst = max(worst, closed_loop_radius(ac, bc, cc, f, q, gain, delay, inner_loop))
    if worst >= 0.995:
        sys.exit(f"{name}: unstable in its band (spectral radius {worst:.4f})")
    return worst


# The actuator's own position loop, as the firmware's plant model has it: a lead of gain d and
# coefficient c (run at 5 kHz, its continuous pole p = 10000 (1 + c) / (1 - c)) feeding the
# position back, so the drive reaches the position through
#   w0^2 (s + p) / ((s^2 + w0/Q s + w0^2)(s + p) + 1.325 d w0^2 s).
# Ours: the telling values of the first inner-loop table.
INNER_LOOP = dict(gain=3.77, coefficient=-0.5095)


def inner_loop_polynomials(f, q, gain, inner_loop):
    w = 2.0 * np.pi * f
    p = 10000.0 * (1.0 + inner_loop["coefficient"]) / (1.0 - inner_loop["coefficient"])
    den = np.polymul([1.0, w / q, w * w], [1.0, p]) + np.array([0.0, 0.0, 1.325 * inner_loop["gain"] * w * w, 0.0])
    num = gain * w * w * np.array([1.0, p])
    return num, den


def inner_loop_plant(f, q, gain, inner_loop):
    """The plant through the inner loop behind a zero-order hold, in state-space form."""
    num, den = inner_loop_polynomials(f, q, gain, inner_loop)
    a, b, c, _ = sg.tf2ss(num, den)
    n = a.shape[0]
    m = la.expm(np.block([[a, b], [np.zeros((1, n + 1))]]) * TS)
    return m[:n, :n], m[:n, n], c.ravel()


def inner_loop_resonance(f, q, inner_loop):
    """The frequency and Q of the dominant pole pair through the inner loop."""
    _, den = inner_loop_polynomials(f, q, 1.0, inner_loop)
    roots = [r for r in np.roots(den) if abs(r.imag) > 1e-6]
    r = max(roots, key=lambda v: v.imag)
    return abs(r) / (2.0 * np.pi), abs(r) / (2.0 * abs(r.real))


def f32(v):
    text = str(np.float32(v))
    return text + ("f" if ("." in text or "e" in text) else ".0f")


def floats(values):
    return "{" + ", ".join(f32(v) for v in values) + "}"


# Table specifications: the names and bands are the modules'; the numbers are ours.
DESIGNS = {
    # The first table of each pair is X, the second Y; both axes share the design.
    0: dict(name="ZULP_TULK_ALPS_C4_X", band=(70, 80), modes=[(75.0, 6.0, 1.0), (209.92, 25.0, 0.05)],
            notch=(230.0, 40.0, 0.0), weights="two"),
    1: dict(name="ZULP_TULK_ALPS_C4_Y", band=(70, 80), modes=[(75.0, 6.0, 1.0), (209.92, 25.0, 0.05)],
            notch=(230.0, 40.0, 0.0), weights="two"),
    14: dict(name="ZULP_UBREN_ALPS_C3_X", band=(54, 64), modes=[(59.0, 6.0, 1.0)], notch=None,
             weights="one"),
    15: dict(name="ZULP_UBREN_ALPS_C3_Y", band=(54, 64), modes=[(59.0, 6.0, 1.0)], notch=None,
             weights="one"),
}
# The tables of one resonance mode, designed at the middle of their bands.
for index, name, band in [
        (2, "ZULP_TULK_MTM_C4_X", (70, 80)), (3, "ZULP_TULK_MTM_C4_Y", (70, 80)),
        (10, "ZULP_OSKREL_MTM_C4p2_X", (65, 75)), (11, "ZULP_OSKREL_MTM_C4p2_Y", (65, 75)),
        (18, "ZULP_UBREN_MTM_C4p2_X", (56, 68)), (19, "ZULP_UBREN_MTM_C4p2_Y", (58, 68)),
        (20, "ZULP_OSKREL_ALPS_C3p1_X", (66, 76)), (21, "ZULP_OSKREL_ALPS_C3p1_Y", (66, 76))]:
    DESIGNS[index] = dict(name=name, band=band, modes=[((band[0] + band[1]) / 2.0, 6.0, 1.0)],
                          notch=None, weights="one")
# The tables through the actuator's inner loop, one design per operating point at the middle of
# its band; the later four also cancel disturbances and feed the target forward. Ours: the
# feed-forward's resonance does not move with temperature on the bench's modules (their magnets
# lose force, not stiffness), so its temperature laws are flat.
INNER_LOOP_DESIGNS = {
    22: dict(name="ZULP_SEMBO_MTM_C5p1_XY_INNERLOOP", points=[(60, 75)]),
    23: dict(name="ZULP_UBREN_MTM_C4p1_XY_INNERLOOP", points=[(60, 75)]),
    24: dict(name="ZULP_XAVEL_C4_XY_INNERLOOP", points=[(52, 59), (59, 64), (64, 71)], dob=True),
    25: dict(name="ZULP_PLOVIN_C4_XY_INNERLOOP", points=[(48, 55), (55, 60), (60, 67)], dob=True),
    26: dict(name="ZULP_XAVEL_C3p1_XY_INNERLOOP", points=[(52, 59), (59, 64), (64, 71)], dob=True,
             third_lead=True),
    27: dict(name="ZULP_PLOVIN_C3p1_XY_INNERLOOP", points=[(48, 55), (55, 60), (60, 67)], dob=True,
             third_lead=True),
}
# The reference pre-filters: second-order Butterworth low-passes for the normal and the fast
# motion rate, which smooth the target's steps before it is differentiated; the reference goes
# to the feedback undelayed, and its steps are limited to 1 um a sample (hand shake moves the
# lens a third of that), which keeps a step's overshoot under 10 %.
PRE_FILTER_HZ = (100.0, 150.0)
FEED_FORWARD_DELAY = 0
RATE_LIMIT_ENABLE = 1
RATE_LIMIT = 1.0
Q_BAND = (2.0, 20.0)
# The weights: the heaviest on the error integral that keeps every check, since the target reaches
# this law through the integral alone.
WEIGHTS = {
    "one": dict(qz=1.0e5, qy=1.0, qv=0.0, r=1.0e-3, w_process=1.0, v_noise=100.0),
    "two": dict(qz=3.0e4, qy=1.0, qv=0.0, r=1.0e-3, w_process=1.0, v_noise=100.0),
    "inner": dict(qz=1.0e5, qy=1.0, qv=0.0, r=1.0e-3, w_process=1.0, v_noise=100.0),
}
# The fallback: a gentler law for any module from 48 to 90 Hz.
FALLBACK = dict(modes=[(65.0, 6.0, 1.0)], notch=(230.0, 60.0, 0.5), band=(48, 90))
FALLBACK_WEIGHTS = dict(qz=1.0e4, qy=10.0, qv=0.0, r=1.0e-3, w_process=1.0, v_noise=100.0)


def table_source(index, spec, lines):
    modes = spec["modes"]
    ki, kx, lo = design(modes, **WEIGHTS[spec["weights"]])
    a, bm, kr = plain_matrices(modes, ki, kx, lo)
    worst = check(spec["name"], a, bm, kr, spec["band"], Q_BAND)
    lqi = [ki] + list(kx) + [0.0] * (4 - len(kx)) + list(lo) + [0.0] * (4 - len(lo))
    lqi += [m[2] for m in modes] + [0.0] * (2 - len(modes))
    lqi += list(lo) + [0.0] * (4 - len(lo)) + [0.0, 0.0]
    m1 = modes[0]
    m2 = modes[1] if len(modes) > 1 else (0.0, 0.0, 0.0)
    fn = spec["notch"] or (0.0, 0.0, 0.0)
    lines.append(f"    // {index}: closed-loop spectral radius at most {worst:.4f} over its band")
    lines.append(f"    {{.name = \"{spec['name']}\",")
    lines.append(f"     .lqi = {{{floats(lqi)}}},")
    lines.append(f"     .observer = {{{{{f32(m1[0])}, {f32(m2[0])}, {f32(m1[1])}, {f32(m2[1])}}}}},")
    lines.append(f"     .notch = {floats(fn)},")
    lines.append(f"     .safeStatePlant = {{{f32(m1[0])}, 0.0f, {f32(m1[1])}, 0.0f}},")
    lines.append("     .maps = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, "
                 "{0.0f, 1.0f}, {0.0f, 1.0f}},")
    lines.append("     .modes = {.notchEnable = 0, .resonanceFrequency = 1, .resonanceQ = 1},")
    lines.append(f"     .bounds = {{{{{{{f32(spec['band'][0])}, {f32(spec['band'][1])}}}, "
                 f"{{{f32(Q_BAND[0])}, {f32(Q_BAND[1])}}}, {{0.0f, 0.0f}}, {{0.0f, 0.0f}}}}}},")
    lines.append("     .operatingPoints = 1},")


def inner_loop_table_source(index, spec, lines):
    inner_loop = INNER_LOOP
    q_band = (0.6, 20.0)
    points = spec["points"]
    lqis, observers, bounds, worst = [], [], [], 0.0
    for band in points:
        middle = (band[0] + band[1]) / 2.0
        fc, qc = inner_loop_resonance(middle, 6.0, inner_loop)
        modes = [(fc, qc, 1.0)]
        ki, kx, lo = design(modes, **WEIGHTS["inner"])
        a, bm, kr = plain_matrices(modes, ki, kx, lo)
        worst = max(worst, check(spec["name"], a, bm, kr, band, Q_BAND, inner_loop))
        lqi = [ki] + list(kx) + [0.0, 0.0] + list(lo) + [0.0, 0.0] + [1.0, 0.0] + list(lo) + [0.0] * 4
        lqis.append(floats(lqi))
        observers.append(f"{{{f32(fc)}, 0.0f, {f32(qc)}, 0.0f}}")
        bounds.append(f"{{{{{f32(band[0])}, {f32(band[1])}}}, {{{f32(q_band[0])}, {f32(q_band[1])}}}, "
                      "{0.0f, 0.0f}, {0.0f, 0.0f}}")
    # The observer's laws where the plant model is implausible: fitted to the model.
    freqs = np.linspace(45.0, 80.0, 15)
    fit_f = np.polyfit(freqs, [inner_loop_resonance(v, 6.0, inner_loop)[0] for v in freqs], 2)[::-1]
    qs = np.geomspace(2.0, 20.0, 15)
    fit_q = np.polyfit(qs, [inner_loop_resonance(62.0, v, inner_loop)[1] for v in qs], 2)[::-1]
    fc0, qc0 = inner_loop_resonance((points[0][0] + points[0][1]) / 2.0, 6.0, inner_loop)
    lines.append(f"    // {index}: closed-loop spectral radius at most {worst:.4f} over its bands, through "
                 "the inner loop")
    lines.append(f"    {{.name = \"{spec['name']}\",")
    lines.append(f"     .lqi = {{{', '.join(lqis)}}},")
    lines.append(f"     .observer = {{{', '.join(observers)}}},")
    lines.append("     .notch = {0.0f, 0.0f, 0.0f},")
    lines.append(f"     .safeStatePlant = {{{f32(fc0)}, 0.0f, {f32(qc0)}, 0.0f}},")
    lines.append("     .maps = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, "
                 "{0.0f, 1.0f}, {0.0f, 1.0f}},")
    lines.append(f"     .innerLoopFrequencyLaw = {floats(fit_f)},")
    lines.append(f"     .innerLoopQLaw = {floats(fit_q)},")
    lines.append("     .modes = {.notchEnable = 0, .resonanceFrequency = 1, .resonanceQ = 1, "
                 ".innerLoopRecompute = 1, .innerLoopFrequency = 2, .innerLoopQ = 2},")
    lines.append(f"     .innerLoop = {{.enable = 1, .gain = {f32(inner_loop['gain'])}, "
                 f".coefficient = {f32(inner_loop['coefficient'])}}},")
    lines.append(f"     .bounds = {{{', '.join(bounds)}}},")
    lines.append(f"     .operatingPoints = {len(points)},")
    if spec.get("dob"):
        third = 1 if spec.get("third_lead") else 0
        lines.append(f"     .dob = {{.enable = 1, .lowPassGain = 1.0f, .lowPassHz = 35.0f, .delayIndex = 1, "
                     f".innerLoopPath = 1, .antidampingLead1 = 1, .antidampingLead2 = {third}}},")
        filters = [sg.butter(2, hz, fs=1.0 / TS) for hz in PRE_FILTER_HZ]
        nums = ", ".join(floats(b) for b, _ in filters)
        dens = ", ".join(floats(a) for _, a in filters)
        middle = (points[0][0] + points[-1][1]) / 2.0
        lines.append(f"     .feedForward = {{.enable = 1, .rateLimitEnable = {RATE_LIMIT_ENABLE}, .lead1Enable = 1, "
                     f".lead2Enable = {third}, .innerLoopLeadEnable = 1, .temperatureModelEnable = 1, "
                     f".preFilterNum = {{{nums}}}, .preFilterDen = {{{dens}}}, .rateLimit = {f32(RATE_LIMIT)}, "
                     f".delayIndex = {FEED_FORWARD_DELAY}, .gain = 1.0f, .referenceCelsius = 25.0f, "
                     f".thresholdCelsius = 5.0f, .omega = {{{f32(2.0 * np.pi * middle)}, 0.0f, 0.0f, 0.0f}}, "
                     f".zeta = {{{f32(1.0 / 12.0)}, 0.0f, 0.0f, 0.0f}}}}}},")
    else:
        lines[-1] = lines[-1].rstrip(",") + "},"


def main():
    lines = []
    print("// Generated by irisk/drivers/lens/control/design/ois_tuning.py: do not edit.")
    print("//")
    print("// Our own designs: the stabiliser's tuning tables and the matrices of the first fixed position")
    print("// controller. The other fixed members are module tuning that we do not have: they get no")
    print("// matrices, and their versions are refused. Tables without a name are empty.")
    print()
    print('#include "irisk/drivers/lens/control/COisPositionController.h"')
    print('#include "irisk/drivers/lens/control/ois_tuning.h"')
    print()
    print("namespace irisk {")
    print()
    print("const sOisTuningTable kOisTuningTables[kOisTuningTableCount] = {")
    for index in range(28):
        if index in INNER_LOOP_DESIGNS:
            inner_loop_table_source(index, INNER_LOOP_DESIGNS[index], lines)
        elif index in DESIGNS:
            table_source(index, DESIGNS[index], lines)
        else:
            lines.append(f"    {{}},  // {index}: empty")
    print("\n".join(lines))
    print("};")
    print()

    modes = FALLBACK["modes"]
    ki, kx, lo = design(modes, **FALLBACK_WEIGHTS)
    a, bm, kr = plain_matrices(modes, ki, kx, lo, FALLBACK["notch"])
    worst = check("LQGv14", a, bm, kr, FALLBACK["band"], Q_BAND)
    print("namespace {")
    print()
    print(f"// LQGv14: the fallback for every module from {FALLBACK['band'][0]} to {FALLBACK['band'][1]} Hz "
          f"(closed-loop spectral radius at most {worst:.4f}).")
    print("// State (error integral, resonance observer x2, command notch x2); row by row.")
    print("// clang-format off")
    print("constexpr float kLqgV14A[25] = {")
    for row in a:
        print("    " + ", ".join(f32(v) for v in row) + ",")
    print("};")
    print("constexpr float kLqgV14B[10] = {")
    for row in bm:
        print("    " + ", ".join(f32(v) for v in row) + ",")
    print("};")
    print(f"constexpr float kLqgV14C[5] = {floats(kr)};")
    print("// clang-format on")
    print("constexpr sOisPositionMatrices kLqgV14 = {kLqgV14A, kLqgV14B, kLqgV14C};")
    print("constexpr sOisPositionMatrices kNoNumbers = {nullptr, nullptr, nullptr};")
    print()
    print("}  // namespace")
    print()
    members = [("LQGv14", "kWrittenOut", "kLqgV14")] + [
        (m, "kWrittenOut", "kNoNumbers") for m in ("LQGv15", "LQGv16", "LQGv17", "LQGv18")] + [
        (m, "kBlaslite", "kNoNumbers") for m in ("LQIvM3p05X", "LQIvM3p05Y", "LQIvA3p11X", "LQIvA3p11Y")] + [
        (m, "kWrittenOut", "kNoNumbers") for m in ("LQIvA5p0X", "LQIvA5p0Y", "LQIvM4p1X", "LQIvM4p1Y")]
    for name, arithmetic, matrices in members:
        cls = f"COisControllerPositionStabilization{name}"
        base = "COisPositionControllerN<9>" if name.startswith(("LQIvM3p05", "LQIvA5p0")) else "COisPositionControllerN<5>"
        print(f"{cls}::{cls}()")
        print(f"    : {base}(\"{name}\", eOisPositionArithmetic::{arithmetic}, {matrices}) {{}}")
    print()
    print("}  // namespace irisk")


if __name__ == "__main__":
    main()
