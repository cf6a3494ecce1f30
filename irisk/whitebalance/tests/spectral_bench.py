#!/usr/bin/python3
"""Writes spectral_bench.h: what a camera of ours records of grey patches under known light, of
a grey under the LED flash, of a second camera's greys, and of a face scene.

Physics only, nothing of the engine: the illuminants are the CIE tables that python3-colormath
ships (A, D65, F2, F11), Planckian radiators from Planck's law and two flash LEDs made of Gaussian
bands, all at 10 nm from 340 to 830 nm;
the camera's sensitivities are the observer's, each scaled. A flat grey of reflectance rho gives
raw channel c = k * sum(E * rho * S_c), with k chosen per illuminant so that the 90 % patch's
green reads 220 of 255. Each light's correlated colour temperature is found from its own
chromaticity: the Planckian temperature nearest to it in the CIE 1960 (u, v) plane.

Run: /usr/bin/python3 irisk/whitebalance/tests/spectral_bench.py > irisk/whitebalance/tests/spectral_bench.h
"""
import numpy as np
from scipy.optimize import minimize_scalar
import colormath.spectral_constants as sc

WL = np.arange(340.0, 840.0, 10.0)
CMF = np.array([sc.STDOBSERV_X2, sc.STDOBSERV_Y2, sc.STDOBSERV_Z2], float)
# The camera: its three sensitivities are the CIE 1931 observer's x, y and z (all non-negative),
# so that it sees colour as the standard observer does, with the red and blue channels weaker than
# green as in a real sensor (raw whites with R/G and B/G below 1).
CAMERA_SCALE = (0.55, 1.0, 0.6)
SENSOR = CMF * np.array(CAMERA_SCALE)[:, None]
PATCHES = (0.18, 0.50, 0.90)
# The flash: two white LEDs, a blue die under a phosphor each, as sums of Gaussian bands. Each is
# scaled to the same X + Y + Z, so that a mix t of the two has the chromaticity (1 - t) xy1 + t xy2.
FLASH_MIXES = (0.0, 0.3, 0.7)
LUT_KELVIN = (2500, 2762, 3192, 3721, 4327, 4997, 5724, 6500)
# Above 5000 K a host's temperature table follows daylight rather than the Planckian locus.
DAYLIGHT_KELVIN = tuple(t for t in LUT_KELVIN if t > 5000)


def planck(t):
    lam = WL * 1e-9
    return 1.0 / (lam ** 5 * np.expm1(1.4387769e-2 / (lam * t)))


def uv(spectrum):
    x, y, z = CMF @ spectrum
    return 4 * x / (x + 15 * y + 3 * z), 6 * y / (x + 15 * y + 3 * z)


def cct(spectrum):
    u0, v0 = uv(spectrum)
    res = minimize_scalar(lambda m: np.hypot(*(np.subtract(uv(planck(1e6 / m)), (u0, v0)))),
                          bounds=(50, 700), method="bounded", options={"xatol": 1e-4})
    return 1e6 / res.x


def raw(spectrum):
    response = SENSOR @ spectrum
    k = 220.0 / (0.90 * response[1])
    return [[rho * k * r for r in response] for rho in PATCHES]


def daylight_xy(t):
    """The CIE daylight locus (4000-7000 K). Its temperatures are on the radiation constant of
    1.4380e-2, so a light of temperature t sits at 1.4388/1.4380 t on it (D65 at 6504 K)."""
    t = t * 1.4388 / 1.4380
    x = -4.6070e9 / t ** 3 + 2.9678e6 / t ** 2 + 0.09911e3 / t + 0.244063
    return x, -3.000 * x * x + 2.870 * x - 0.275


def band(centre, width):
    return np.exp(-0.5 * ((WL - centre) / width) ** 2)


def leds():
    cool = 0.6 * band(450.0, 12.0) + band(555.0, 50.0)
    warm = 0.25 * band(450.0, 12.0) + band(600.0, 55.0)
    return [e / (CMF @ e).sum() for e in (cool, warm)]


def print_flash():
    print("/// The camera's sensitivities are the observer's scaled by these: raw = scale * XYZ.")
    print("inline constexpr float kCameraScale[3] = {%.4ff, %.4ff, %.4ff};\n" % CAMERA_SCALE)
    print("/// The flash's two LEDs as the camera records them: R/G and B/G.")
    print("struct sLed {\n  float rg;\n  float bg;\n};\n")
    print("inline constexpr sLed kLeds[2] = {")
    for e in leds():
        r = SENSOR @ e
        print("    {%.6ff, %.6ff}," % (r[0] / r[1], r[2] / r[1]))
    print("};\n")
    print("/// The 90 % grey lit by a mix of the LEDs alone (no ambient light), green at 220.")
    print("struct sFlashGrey {\n  float mix;  // share of the second LED\n  float rgb[3];\n};\n")
    print("inline constexpr sFlashGrey kFlashGreys[] = {")
    e1, e2 = leds()
    for t in FLASH_MIXES:
        g = raw((1.0 - t) * e1 + t * e2)[2]
        print("    {%.1ff, {%.4ff, %.4ff, %.4ff}}," % (t, g[0], g[1], g[2]))
    print("};\n")


# A second camera of the group, whose sensitivities mix the observer's functions otherwise, so
# that its colours relate to the first camera's by no per-channel scale.
SECOND = np.array([0.5 * CMF[0] + 0.06 * CMF[1], CMF[1], 0.5 * CMF[2] + 0.03 * CMF[1]])


def grey_gains(sensor, spectrum):
    r = sensor @ spectrum
    return r[1] / r[0] * 4096.0, r[1] / r[2] * 4096.0


def print_second_camera(lights):
    print("/// The second camera's 50 % grey under each light of kLights, green at 122.2.")
    print("inline constexpr float kSecondCameraGrey[][3] = {")
    for _, spectrum in lights:
        r = SECOND @ spectrum
        r = r * 122.2222 / r[1]
        print("    {%.4ff, %.4ff, %.4ff}," % tuple(r))
    print("};\n")
    # The matching model, fitted over the lights and Planckian radiators from 2500 to 7500 K:
    # the second camera's neutral gains as k0 + k1 gR + k2 gB of the first's, in Q12, stored as the
    # model holds them: 16 k0, and k1, k2 in 16.16 (the gain step takes (gR a1) >> 12, then >> 4).
    spectra = [s for _, s in lights] + [planck(float(t)) for t in range(2500, 7600, 250)]
    first = np.array([grey_gains(SENSOR, s) for s in spectra])
    second = np.array([grey_gains(SECOND, s) for s in spectra])
    design = np.column_stack([np.ones(len(first)), first])
    unit = np.array([16.0, 65536.0, 65536.0])
    a = np.linalg.lstsq(design, second[:, 0], rcond=None)[0] * unit
    b = np.linalg.lstsq(design, second[:, 1], rcond=None)[0] * unit
    print("/// The colour-matching model from the first camera's gains to the second's.")
    print("inline constexpr int kMatchModelA[3] = {%d, %d, %d};" % tuple(np.round(a)))
    print("inline constexpr int kMatchModelB[3] = {%d, %d, %d};\n" % tuple(np.round(b)))


# A face scene: a warm wall that fills most of the view (it pulls the histogram's centroid toward
# warm light), a grey card and skin, all smooth reflectances.
def sigmoid(centre, width):
    return 1.0 / (1.0 + np.exp(-(WL - centre) / width))


SKIN = 0.18 + 0.42 * sigmoid(590.0, 22.0)
WALL = 0.30 + 0.45 * sigmoid(575.0, 28.0)
GREY = np.full_like(WL, 0.5)
SKIN_TABLE_KELVIN = np.linspace(2300.0, 8000.0, 106)


def print_faces(d65):
    k = 220.0 / (0.90 * (SENSOR @ d65)[1])
    print("/// A face scene under D65: the 50 %% grey, a warm wall and skin, raw R, G, B (0-255).")
    print("struct sFaceScene {\n  float grey[3];\n  float wall[3];\n  float skin[3];\n};\n")
    rows = [k * (SENSOR @ (d65 * r)) for r in (GREY, WALL, SKIN)]
    print("inline constexpr sFaceScene kFaceSceneD65 = {%s};\n" %
          ", ".join("{%.4ff, %.4ff, %.4ff}" % tuple(r) for r in rows))
    print("/// Skin and white under Planckian light from 2300 to 8000 K, green at 150: the bench")
    print("/// camera's skin-to-white table before the chroma mapping.")
    print("struct sSkinWhite {\n  float white[3];\n  float skin[3];\n};\n")
    print("inline constexpr sSkinWhite kSkinWhites[106] = {")
    for t in SKIN_TABLE_KELVIN:
        light = planck(float(t))
        w = SENSOR @ light
        sk = SENSOR @ (light * SKIN)
        w = w * 150.0 / w[1]
        sk = sk * 150.0 / sk[1]
        print("    {{%.4ff, %.4ff, %.4ff}, {%.4ff, %.4ff, %.4ff}}," % (tuple(w) + tuple(sk)))
    print("};\n")


def main():
    lights = [("A", np.array(sc.REFERENCE_ILLUM_A, float)),
              ("D65", np.array(sc.REFERENCE_ILLUM_D65, float)),
              ("F2", np.array(sc.REFERENCE_ILLUM_F2, float)),
              ("F11", np.array(sc.REFERENCE_ILLUM_F11, float)),
              ("P4000", planck(4000.0))]
    print("// Made by irisk/whitebalance/tests/spectral_bench.py; regenerate with it rather than edit.")
    print("// clang-format off")
    print("#pragma once\n")
    print("namespace irisk::spectral_bench {\n")
    print("struct sLight {\n  const char* name;\n  float cct;  // kelvin, from the light's own chromaticity")
    print("  float grey[3][3];  // raw R, G, B of the 18, 50 and 90 % patches, 0-255\n};\n")
    print("inline constexpr sLight kLights[] = {")
    for name, spectrum in lights:
        g = raw(spectrum)
        rows = ", ".join("{%.4ff, %.4ff, %.4ff}" % tuple(p) for p in g)
        print('    {"%s", %.1ff, {%s}},' % (name, cct(spectrum), rows))
    print("};\n")
    print("/// A Planckian radiator's white as the camera records it, green at 200.")
    print("struct sPlanckWhite {\n  unsigned kelvin;\n  float rgb[3];\n};\n")
    print("inline constexpr sPlanckWhite kPlanckWhites[] = {")
    for t in LUT_KELVIN:
        r = SENSOR @ planck(float(t))
        r = r * 200.0 / r[1]
        print("    {%d, {%.4ff, %.4ff, %.4ff}}," % (t, r[0], r[1], r[2]))
    print("};\n")
    print("/// A daylight white of the CIE daylight locus as the camera records it, green at 200.")
    print("inline constexpr sPlanckWhite kDaylightWhites[] = {")
    for t in DAYLIGHT_KELVIN:
        x, y = daylight_xy(float(t))
        r = np.array(CAMERA_SCALE) * np.array([x / y, 1.0, (1 - x - y) / y])
        r = r * 200.0 / r[1]
        print("    {%d, {%.4ff, %.4ff, %.4ff}}," % (t, r[0], r[1], r[2]))
    print("};\n")
    print_flash()
    print_second_camera(lights)
    print_faces(lights[1][1])
    print("}  // namespace irisk::spectral_bench")


main()
