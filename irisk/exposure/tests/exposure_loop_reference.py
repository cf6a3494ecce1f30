"""A reference model of the exposure loop, written apart from the engine (its per-frame process,
its metering and its exposure program), and closed on the same simple camera as the native loop
test: pixel values proportional to integration time x every gain, the
integration time showing three frames after the frame that asked for it and the gains two frames
after. It covers what a uniform scene under 60 Hz mains light reaches with the engine's defaults:
tile metering without outliers, the target of 200 without lux curve or bias, the damped gain
step, the per-frame cube and square roots, the in-flight reference, the latency gate and the
computed exposure program (no companion exposure, no EV-minus, no context switch).

Given the loop test's cases with the engine's luma of each frame after the step, it runs the same
steps through the model and fixes the bound on the frames to the band as the model's slowest case.
Every engine run must keep to that bound; a run with the computed program must also enter the band
within a frame of the model and see the model's light within 2 % on every frame. Prints "all
judged" when every check holds."""

import json
import math
import sys

import numpy as np

F32 = np.float32

# The engine's defaults: sensor timing, limits, light.
LINE = 2348
FRAME_LINES = 1632
PIXEL_CLOCK = 46_700_000
MIN_EXPOSURE = 157
MAX_EIT_ONE_FRAME = MIN_EXPOSURE + LINE * FRAME_LINES
MAX_AGC = 1920
MAX_HIGH_AGC = 4096
MIN_AG = 256
SENSOR_MAX_ANALOG_GAIN = 61_440
FLICKER_FREQ = 60 << 16
FLICKER_PERIOD = (PIXEL_CLOCK * 2**15 + FLICKER_FREQ // 2) // FLICKER_FREQ
TARGET = 200
BAND = 8
EXPOSURE_LATENCY = 3
GAIN_LATENCY = 2
IMAGE_HEIGHT = 1080

# The camera of the loop test.
COLOUR = (0.8, 1.0, 1.2)
PIXELS = 1024
RADIANCE = TARGET / (4 * 0.975) / 2_000_000
START_EIT = 300_000


def flicker_round(x):
    """Whole flicker periods in x, rounded up only when that overruns x by at most about 1 %."""
    p = FLICKER_PERIOD
    if p > x:
        return x
    a = (x << 12) // p
    b = (x + p // 2) // p
    c = (b << 24) // a
    v = a if (c >> 3) > 516 else b << 12
    n = (v >> 12) & 0xFFFFF
    if v < 0x1001:
        n = 1
    q = n * p
    if q / x > 1.002:
        q -= p
    return q


MAX_FLICKER_EXPOSURE = flicker_round(MAX_EIT_ONE_FRAME)
MAX_SHUTTER_EIT = (FLICKER_PERIOD * MIN_AG >> 8) * 256 >> 8
MAX_FLICKER_EIT = (MAX_FLICKER_EXPOSURE * max(0, MIN_AG) >> 8) * 256 >> 8
MAX_AGC_EIT = MAX_FLICKER_EXPOSURE * MAX_AGC >> 8
MAX_EIT = MAX_EIT_ONE_FRAME * MAX_HIGH_AGC >> 8


def div(a, b):
    return a // b if b else 0


class Update:
    def __init__(self, exposure=START_EIT, analog=256, digital=256, extra=256, eit=START_EIT):
        self.mask = 0
        self.exposure = exposure
        self.analog = analog
        self.digital = digital
        self.extra = extra
        self.eit = eit
        self.frame_lines = FRAME_LINES

    def copy(self):
        u = Update(self.exposure, self.analog, self.digital, self.extra, self.eit)
        u.mask = self.mask
        u.frame_lines = self.frame_lines
        return u


def compute_eit(u):
    return ((((u.analog * u.exposure) >> 8) * u.digital >> 8) * u.extra >> 8) * 256 >> 8


def within_tenth_percent(a, b):
    return b * 0.999 <= a <= b * 1.001


def same_integration(a, b):
    return abs(a - b) < 4 * LINE and within_tenth_percent(a, b)


def program(e):
    """The computed exposure program: integration time and gains for a target EIT."""
    u = Update()
    u.digital = 256
    u.extra = 256
    if e < MAX_SHUTTER_EIT and e < MAX_FLICKER_EIT:
        t = max(MIN_EXPOSURE, e)
        n = max(t // LINE, 1)
        u.exposure = n * LINE
        u.analog = 256 * t // u.exposure
    elif e < MAX_FLICKER_EIT:
        n = max(e // FLICKER_PERIOD, 1)
        u.exposure = n * FLICKER_PERIOD
        u.analog = 256 * e // u.exposure
    elif e < MAX_AGC_EIT:
        u.exposure = MAX_FLICKER_EXPOSURE
        u.analog = e * 256 // u.exposure
    elif e <= MAX_EIT:
        u.exposure = MAX_FLICKER_EXPOSURE
        u.analog = min(e * 256 // u.exposure, MAX_HIGH_AGC)
    else:
        u.exposure = MAX_FLICKER_EXPOSURE
        u.analog = MAX_HIGH_AGC
        u.digital = e * 256 // MAX_EIT
    u.analog &= 0xFFFF
    u.digital &= 0xFFFF
    return u


class Engine:
    def __init__(self, speed):
        self.speed = speed
        self.current = Update()
        self.current_eit = START_EIT
        self.in_flight = None
        self.in_flight_counter = 0
        self.update_counter = 0
        self.first = True
        self.stable = False

    def take_frame_exposure(self, f):
        """The exposure that the sensor really used, as the frame reports it."""
        # The camera reports its digital share as the ISP gain; the extra gain stays 1.0.
        g1, g2, g3 = (max(256, f[k]) for k in ("analog", "digital", "extra"))
        m = 256 * ((g2 * ((g1 * g3) // 256)) // 256)
        self.current.exposure = f["exposure"]
        self.current_eit = 256 * ((f["exposure"] * (m // 256)) // 256) // 256
        if m // 256 > SENSOR_MAX_ANALOG_GAIN:
            self.current.analog = SENSOR_MAX_ANALOG_GAIN
            self.current.extra = (m & ~0xFF) // SENSOR_MAX_ANALOG_GAIN
        else:
            self.current.analog = m // 256
            self.current.extra = 256
        self.current.eit = self.current_eit

    def next_gain(self, g, speed):
        big_g = g / 256
        m = big_g if big_g >= 1 else 1 / big_g
        k = 0.5
        if m > 1.2:
            k = min(4.0, (m - 1.2) ** 2 + 1.0)
        a = k * speed
        mm = min(1.0, EXPOSURE_LATENCY * 0.5 * a / 256)
        m2 = m * mm + (1 - mm)
        if m2 > 3.0:
            m2 = 3.0 + min(m2 - 3.0, math.sqrt(m2 - 3.0))
        value = m2 if big_g >= 1 else 1 / m2
        r = int(value * 256)
        if r in (255, 256, 257):
            if value < 1.0:
                return max(g, r - 2)
            if value > 1.0:
                return min(g, r + 2)
        return r

    def process(self, brightness, counter):
        """One frame; returns the update to send, or None."""
        t = TARGET
        b = brightness
        ratio = b * 256 // t
        high = (BAND + t) * 256 // t
        low = max(t - BAND, 0) * 256 // t
        within = high >= ratio >= low and not self.first

        lagging = self.in_flight is not None and counter < self.in_flight_counter
        ref_eit = self.in_flight.eit if lagging else self.current_eit

        full = exposure_eit = gain_eit = self.current_eit
        if not within or self.update_counter != counter:
            g = max(t * 256 // max(b, 5), 1)
            if not self.first:
                g = self.next_gain(g, self.speed)
            e = self.current_eit * g // 256
            r = e / self.current_eit
            steps = []
            for latency in (EXPOSURE_LATENCY, GAIN_LATENCY):
                s = float(F32(r) ** F32(1 / latency))
                if 1.0 <= s <= 1.01:
                    s = min(r, 1.01)
                elif 0.99 <= s <= 1.0:
                    s = max(r, 0.99)
                steps.append(s)
            q = e / ref_eit
            if (q < 0.997 and r > 1.003) or (q > 1.003 and r < 0.997):
                exposure_eit = gain_eit = ref_eit
                full = ref_eit if counter == 0 else e
            else:
                full = e
                picks = []
                for s in steps:
                    if (1.003 < s < q) or (q < s < 0.997):
                        picks.append(int(s * ref_eit))
                    else:
                        picks.append(e)
                exposure_eit, gain_eit = picks
        top = MAX_EIT
        full, exposure_eit, gain_eit = (min(max(x, MIN_EXPOSURE), top)
                                        for x in (full, exposure_eit, gain_eit))
        ref = self.in_flight if lagging else self.current

        if within:
            self.current.mask = 0
            self.stable = True
            return None

        nxt = program(full)
        if not self.first:
            if not within_tenth_percent(nxt.analog, ref.analog):
                nxt = program(gain_eit)
            if not same_integration(nxt.exposure, ref.exposure):
                nxt = program(exposure_eit)
        need = max((nxt.exposure + LINE // 2) // LINE, IMAGE_HEIGHT)
        nxt.frame_lines = min(max(FRAME_LINES, need), FRAME_LINES)
        nxt.mask = 0x5C if same_integration(nxt.exposure, self.current.exposure) else 0x5E

        if nxt.mask & 2:
            accepted = self.update_counter < counter + EXPOSURE_LATENCY
        else:
            accepted = self.update_counter < counter + GAIN_LATENCY
        if accepted:
            self.current = nxt
            ref_eit = compute_eit(nxt)
        else:
            self.current.mask = 0
        self.current_eit = ref_eit
        self.current.eit = ref_eit
        self.first = False
        self.stable = within
        if not accepted:
            return None
        # The filter hands the update out; the engine measures against it until frames show it.
        self.in_flight = self.current.copy()
        self.in_flight_counter = self.update_counter + 1
        self.update_counter += 1
        return self.current.copy(), self.update_counter


class Camera:
    def __init__(self):
        self.radiance = RADIANCE
        self.applied = {"exposure": START_EIT, "analog": 256, "digital": 256, "extra": 256}
        self.counter = 0
        self.sent = []

    def expose(self, n):
        for frame, counter, u in self.sent:
            if frame + GAIN_LATENCY <= n:
                self.applied.update(analog=u.analog, digital=u.digital, extra=u.extra)
            if frame + EXPOSURE_LATENCY <= n:
                self.applied["exposure"] = u.exposure
                self.counter = counter
        self.sent = [s for s in self.sent if s[0] + EXPOSURE_LATENCY > n]
        a = self.applied
        product = ((((a["analog"] * a["exposure"]) >> 8) * a["digital"] >> 8) * a["extra"] >> 8)
        green = self.radiance * product
        means = [min(max(green * c, 0.0), 255.0) for c in COLOUR]
        sums = [round(m * PIXELS) for m in means]
        luma = 4.0 * (0.25 * means[0] + 0.625 * means[1] + 0.125 * means[2])
        return dict(a), sums, luma


def metered(sums):
    """The pseudo-luma of a tile (all tiles alike) with unit gains and per-pixel normalisation."""
    k13, k14, k10 = F32(0.00012207), F32(0.000061035), F32(0.00097656)
    gain = F32(16384)
    c = [gain * F32(1024), gain * F32(2560), gain * F32(512)]
    clipped = [min(F32(8192) * F32(s) * k13, F32(PIXELS * 256)) for s in sums]
    total = (c[2] * clipped[2]) * k14 + ((c[0] * clipped[0]) * k14 + (c[1] * clipped[1]) * k14)
    y = int((F32(1) / F32(PIXELS)) * (total * k10))
    return max(y, 1)


def run(speed, step):
    """The camera's own luma of each frame after the scene's step, and the first of them in the
    band, counting from 1 (0 never)."""
    engine = Engine(speed)
    camera = Camera()
    lumas = []
    # Sixty-one frames to settle, then the step.
    for n in range(121):
        if n == 61:
            camera.radiance *= step
        frame, sums, luma = camera.expose(n)
        engine.take_frame_exposure(frame)
        sent = engine.process(metered(sums), camera.counter)
        if sent is not None:
            camera.sent.append((n, sent[1], sent[0]))
        if n >= 61:
            lumas.append(luma)
    entered = next((i + 1 for i, y in enumerate(lumas) if abs(y - TARGET) < BAND + 1), 0)
    return entered, lumas


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)["cases"]
    failures = []
    model = {}
    for c in cases:
        entered, lumas = run(c["speed"], c["step"])
        model[c["what"]] = entered
        if entered == 0:
            failures.append(f"{c['what']}: the model never reaches the band")
        if c["program"]:
            # The same program on both sides: the same frames, give or take one, and the same light.
            if abs(c["entered"] - entered) > 1:
                failures.append(f"{c['what']}: the engine enters on frame {c['entered']}, "
                                f"the model on {entered}")
            worst = max(abs(a - b) / b for a, b in zip(c["lumas"], lumas))
            if worst > 0.02:
                failures.append(f"{c['what']}: the engine's frames differ from the model's "
                                f"by up to {worst:.1%}")
    bound = max(model.values())
    if bound > 12:
        failures.append(f"the model needs {bound} frames, more than 12")
    for c in cases:
        if c["entered"] == 0 or c["entered"] > bound:
            failures.append(f"{c['what']}: the engine needs {c['entered']} frames, "
                            f"the bound is {bound}")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"all judged (bound {bound}: " +
              ", ".join(f"{w} {n}" for w, n in model.items()) + ")")


if __name__ == "__main__":
    main()
