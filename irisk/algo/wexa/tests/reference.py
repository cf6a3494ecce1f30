#!/usr/bin/python3
"""Reference values for the back-end set-ups' tests, worked out here from the written description
of the radial noise gain and of the lens model, independently of the C++: printed as
reference_values.h, which the tests include.

    /usr/bin/python3 irisk/algo/wexa/tests/reference.py > irisk/algo/wexa/tests/reference_values.h

Needs python3-numpy.
"""
import math

import numpy as np


def profiles():
    r = np.arange(257) / 256.0
    falling = np.round(8192 - 8000 * r ** 2).astype(np.int64)  # wraps at the corners if unheld
    rising = np.round(4096 + 60000 * r ** 3).astype(np.int64)  # passes 0xFFFF beyond the corner
    return {"falling": falling, "rising": rising}


def radial_table(profile, shift, width, height):
    """Entry k is the profile at radius k * 2**shift pixels, linear between the profile's points
    (which are 1/256 of the half diagonal apart), the last segment continued beyond the corner and
    the result held to 16 bits."""
    radius = math.isqrt((width // 2) ** 2 + (height // 2) ** 2)
    out = []
    for k in range(257):
        pixels = k * 2 ** shift  # the radius this entry stands for
        seg = min(pixels * 256 // radius, 255)
        a = radius * seg // 256
        b = radius * (seg + 1) // 256
        p0, p1 = int(profile[seg]), int(profile[seg + 1])
        if b == a:
            v = p0
        else:
            num = (pixels - a) * (p1 - p0)
            q = abs(num) // (b - a)  # C's division truncates towards zero
            v = p0 + (q if num >= 0 else -q)
        out.append(max(0, min(0xFFFF, v)))
    return out


def main():
    print("// Made by irisk/algo/wexa/tests/reference.py from the written description, not from the")
    print("// code; regenerate with it rather than edit.")
    print("// clang-format off")
    print("#pragma once\n")
    print("#include <cstdint>\n")
    print("namespace irisk::wexa::reference {\n")
    ps = profiles()
    for name, p in ps.items():
        print(f"inline constexpr uint16_t k{name.capitalize()}Profile[257] = {{")
        print("    " + ", ".join(str(int(v)) for v in p) + "};")
    cases = [("falling", 4, 4000, 3000), ("falling", 0, 1920, 1080), ("rising", 4, 4000, 3000),
             ("rising", 16, 640, 480), ("falling", 200, 4000, 3000)]
    print("\nstruct sRadialCase { const uint16_t* profile; uint32_t shift; uint32_t width;"
          " uint32_t height; uint16_t table[257]; };")
    print("inline const sRadialCase kRadialCases[] = {")
    for name, shift, w, h in cases:
        t = radial_table(ps[name], shift, w, h)
        print(f"    {{k{name.capitalize()}Profile, {shift}u, {w}u, {h}u, {{" +
              ", ".join(str(v) for v in t) + "}},")
    print("};\n")
    print("}  // namespace irisk::wexa::reference")


main()
