// The scenes: the chart's patches as the sensor's channels see them under each illuminant, judged
// by numpy from the matrices and the layout that the header writes down; pictures from files;
// brightness steps.

#include "sim/devices/sensor/scene.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sim/core/error.h"
#include "sim/devices/sensor/imx248.h"

namespace sim {
namespace {

namespace reg = irisk::imx248;

// Also handed to the Python judge, so both sides reckon with the same exposure. Look sends it as
// the low byte under a high byte of 0, so it must stay at or below 255; a larger constant would be
// a narrowing error in the braces.
constexpr uint16_t kCoarse = 250;

/// Frame 0 of the sensor looking at the scene with kCoarse lines at 1x.
std::vector<uint16_t> Look(std::shared_ptr<const Scene> scene) {
  // A new clock and sensor for each call make the picture frame 0, untouched by earlier exposures
  // or settings.
  Clock clock;
  Imx248 sensor(clock, "imx248");
  sensor.SetScene(std::move(scene));
  // The caller puts the register address in the first two bytes, high byte first; the rest is
  // data.
  const auto write = [&sensor](std::initializer_list<uint8_t> bytes) {
    sensor.Start(false);
    for (const uint8_t byte : bytes) {
      sensor.WriteByte(byte);
    }
    sensor.Stop();
  };
  // The exposure has to be in place before streaming starts, because frame 0 is the one that is
  // returned.
  write({reg::kCoarseIntegration >> 8, reg::kCoarseIntegration & 0xFF, 0, kCoarse});
  write({reg::kModeSelect >> 8, reg::kModeSelect & 0xFF, 1});
  // One tick past the wake time is enough: the current frame already carries its pixels then, with
  // no need to wait for the readout.
  clock.AdvanceTo(Imx248::kWakeTime + 1);
  // Returns a copy of the pixels, since the sensor ends with this function.
  return *sensor.stream().current().pixels;
}

// From the header's words alone: the layout of the chart, the sRGB and Bradford matrices, the
// illuminants' chromaticities, our crosstalk and sensitivities, the RGGB mosaic.
constexpr const char* kJudge = R"(
import sys, numpy as np
path, name, coarse = sys.argv[1], sys.argv[2], int(sys.argv[3])
w, h = 1296, 736
raw = np.fromfile(path, dtype='<u2').reshape(h, w).astype(float)
white = {'A': (0.44757, 0.40745), 'D65': (0.31271, 0.32902), 'F2': (0.37208, 0.37529),
         'P4000': (0.38049, 0.37687)}
def xyz(x, y): return np.array([x / y, 1.0, (1 - x - y) / y])
rgb2xyz = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]])
bradford = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]])
cone = np.diag((bradford @ xyz(*white[name])) / (bradford @ xyz(*white['D65'])))
adapt = np.linalg.inv(bradford) @ cone @ bradford
cross = np.array([[0.86, 0.12, 0.02], [0.08, 0.84, 0.08], [0.02, 0.14, 0.84]])
camera = np.diag([0.62, 1.0, 0.78]) @ cross @ np.linalg.inv(rgb2xyz) @ adapt @ rgb2xyz
patches = [(0.17, 0.09, 0.06), (0.55, 0.33, 0.25), (0.12, 0.19, 0.33), (0.10, 0.15, 0.06),
           (0.24, 0.22, 0.43), (0.13, 0.52, 0.41), (0.68, 0.20, 0.03), (0.07, 0.10, 0.38),
           (0.54, 0.09, 0.12), (0.10, 0.04, 0.14), (0.33, 0.50, 0.05), (0.72, 0.36, 0.02),
           (0.02, 0.05, 0.29), (0.06, 0.29, 0.07), (0.43, 0.03, 0.04), (0.78, 0.58, 0.01),
           (0.50, 0.08, 0.29), (0.00, 0.24, 0.38)] + [(g, g, g) for g in (0.88, 0.58, 0.36, 0.19, 0.09, 0.03)]
t = coarse * 1428 / 38.4e6
worst = 0
for n, rho in enumerate(patches):
    c, r = n % 6, n // 6
    x0, x1, y0, y1 = c * w // 6, (c + 1) * w // 6, r * h // 4, (r + 1) * h // 4
    mx, my = round((x1 - x0) * 0.15), round((y1 - y0) * 0.15)
    p = raw[y0 + my:y1 - my, x0 + mx:x1 - mx]
    oy, ox = (y0 + my) % 2, (x0 + mx) % 2
    site = lambda dy, dx: p[(dy + oy) % 2::2, (dx + ox) % 2::2].mean()
    got = np.array([site(0, 0), (site(0, 1) + site(1, 0)) / 2, site(1, 1)]) - 64
    want = np.minimum(959, 100000 * np.maximum(0, camera @ np.array(rho)) * t)
    worst = max(worst, np.max(np.abs(got - want) / (want * 0.005 + 0.5)))
print(name, 'worst error', worst, 'of the allowed')
sys.exit(0 if worst <= 1 else 1)
)";

// The judge averages the inner part of each patch, leaving 15% at every edge, separately for each
// mosaic site, and takes off the pedestal of 64. For the 0.88 grey under D65 the green channel
// should give 100000 x 0.88 x 250 x 1428 / 38.4e6, about 818, below the ceiling of 959. The
// allowed error is 0.5% plus half a code, here about 4.6.
TEST(Scene, TheChartsPatchesReachEachChannelAsTheWrittenMatricesSay) {
  for (const IlluminantInfo& illuminant : kIlluminants) {
    SCOPED_TRACE(illuminant.name);
    const std::vector<uint16_t> raw =
        Look(std::make_shared<Scene>(Scene::Chart(Imx248::kWidth, Imx248::kHeight, illuminant.id)));
    const std::string path = testing::TempDir() + "chart_" + illuminant.name + ".raw";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the judge opens it. The samples go out in the host's byte order, while the judge
    // reads them as little-endian.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()),
               static_cast<std::streamsize>(raw.size() * sizeof raw[0]));
    const std::string script = testing::TempDir() + "chart_judge.py";
    std::ofstream(script) << kJudge;
    // The illuminant's name is the key into the judge's table of white points; a name missing
    // there makes the script fail, and the test with it.
    const std::string command = "/usr/bin/python3 " + script + " " + path + " " + illuminant.name +
                                " " + std::to_string(kCoarse);
    // The script exits with 0 only when its worst patch is within the allowed error.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

TEST(Scene, GreysAreNeutralOnlyUnderDaylightAndTungstenIsRed) {
  const Rgb grey = {0.36, 0.36, 0.36};
  const Rgb daylight = Scene::CameraResponse(grey, Illuminant::kD65);
  // Each row of the crosstalk matrix in the judge sums to 1, so a grey passes through it unchanged
  // under D65 and only the channel sensitivities remain in the ratios.
  EXPECT_NEAR(daylight[0] / daylight[1], kSensitivity[0], 1e-9);
  EXPECT_NEAR(daylight[2] / daylight[1], kSensitivity[2], 1e-9);
  const Rgb tungsten = Scene::CameraResponse(grey, Illuminant::kA);
  const Rgb fluorescent = Scene::CameraResponse(grey, Illuminant::kF2);
  EXPECT_GT(tungsten[0] / tungsten[1], fluorescent[0] / fluorescent[1]);
  EXPECT_GT(fluorescent[0] / fluorescent[1], daylight[0] / daylight[1]);
  EXPECT_LT(tungsten[2] / tungsten[1], daylight[2] / daylight[1]);
  EXPECT_EQ(Scene::IlluminantNamed("F2"), Illuminant::kF2);
  // An unknown name is an error; it does not fall back to some default illuminant.
  EXPECT_THROW(Scene::IlluminantNamed("D50"), Error);
}

TEST(Scene, APictureFileIsReadAsLinearReflectancesAtTheSizeAsked) {
  const std::string path = testing::TempDir() + "ramp.png";
  // Red rises by 4 a column to 252, blue by 8 a row to 248 and green stays at 200, so swapped
  // channels or swapped axes would show and no value overflows a byte.
  const std::string make =
      "/usr/bin/python3 -c \"import numpy as np, cv2; x = np.arange(64); "
      "p = np.zeros((32, 64, 3), np.uint8); p[:, :, 2] = x * 4; p[:, :, 1] = 200; "
      "p[:, :, 0] = (np.arange(32) * 8)[:, None]; cv2.imwrite('" +
      path + "', p)\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Scene same = Scene::Picture(path, 64, 32, Illuminant::kD65);
  // The expected values are plain code / 255: the file's codes count as linear, with no gamma
  // undone.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {10u, 5u}, {63u, 31u}}) {
    // OpenCV writes blue, green, red.
    EXPECT_NEAR(same.Reflectance(x, y)[0], 4 * x / 255.0, 1e-3) << x;
    EXPECT_NEAR(same.Reflectance(x, y)[1], 200 / 255.0, 1e-3);
    EXPECT_NEAR(same.Reflectance(x, y)[2], 8 * y / 255.0, 1e-3) << y;
  }
  const Scene half = Scene::Picture(path, 32, 16, Illuminant::kD65);
  // At half size, column 10 covers source columns 20 and 21, whose reds 80 and 84 average to 82.
  EXPECT_NEAR(half.Reflectance(10, 4)[0], (4 * 20 + 4 * 21) / 2 / 255.0, 0.01);

  const std::string text = testing::TempDir() + "not_a_picture.png";
  std::ofstream(text) << "no picture here\n";
  // One file exists but holds no image, the other does not exist; both must give the same message,
  // opening with the path.
  for (const std::string& bad : {text, testing::TempDir() + "missing.png"}) {
    try {
      Scene::Picture(bad, 64, 32, Illuminant::kD65);
      // Reached only if no exception came, which would otherwise let the test pass unnoticed.
      ADD_FAILURE() << bad << " was read";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), testing::StartsWith("cannot read the picture " + bad + ": "));
    }
  }
}

TEST(Scene, BrightnessStepsParseCheckAndHoldFromTheirFrame) {
  Scene scene = Scene::Chart(64, 32, Illuminant::kD65);
  // Each step is frame:factor, the factor a decimal or a fraction. Before the first step the
  // brightness is 1, and the last step holds for good.
  scene.SetBrightnessSteps(Scene::ParseBrightnessSteps("30:1/16,60:16,90:0.5"));
  EXPECT_EQ(scene.Brightness(0), 1);
  EXPECT_EQ(scene.Brightness(30), 1.0 / 16);
  EXPECT_EQ(scene.Brightness(89), 16);
  EXPECT_EQ(scene.Brightness(1000), 0.5);
  // Parsing and setting share one expectation, so either may refuse. The list covers missing or
  // unreadable parts, a zero denominator, a negative frame and frames out of order. The factors 17
  // and 1/17 lie just outside the limits 16 and 1/16 accepted above, and nan would slip through a
  // check that only compares against them.
  for (const char* bad :
       {"", "30", "x:2", "30:two", "30:1/0", "30:2,20:3", "30:17", "30:1/17", "30:nan", "-1:2"}) {
    EXPECT_THROW(scene.SetBrightnessSteps(Scene::ParseBrightnessSteps(bad)), Error) << bad;
  }
}

// A surface seen without colour filters gives every site the green channel's answer, so a red
// surface shows no mosaic; made monochrome after a defocus, the blur stays.
TEST(Scene, AMonochromeSceneAnswersAlikeAtEverySite) {
  constexpr uint32_t kSize = 8;
  const Rgb red = {0.9, 0.2, 0.1};
  Scene scene(kSize, kSize, std::vector<Rgb>(size_t{kSize} * kSize, red), Illuminant::kA);
  // (0, 0) is a red site and (1, 0) a green one, so a red surface must differ between them.
  EXPECT_NE(scene.Radiance(0, 0), scene.Radiance(1, 0)) << "a colour mosaic at first";
  scene.Monochrome();
  const float green =
      static_cast<float>(kWhiteRate * Scene::CameraResponse(red, Illuminant::kA)[1]);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      EXPECT_FLOAT_EQ(scene.Radiance(x, y), green) << x << ", " << y;
    }
  }
  // The second scene checks the other order of calls: Monochrome after Defocus has to keep the
  // blur instead of bringing back a sharp plane.
  std::vector<Rgb> point(size_t{kSize} * kSize, Rgb{0, 0, 0});
  point[size_t{4} * kSize + 4] = red;
  Scene blurred(kSize, kSize, std::move(point), Illuminant::kD65);
  blurred.Defocus(4);
  blurred.Monochrome();
  EXPECT_EQ(blurred.defocus(), 4);
  EXPECT_GT(blurred.Radiance(2, 4), 0) << "the point's light spreads over its plane";
  // Both places lie two pixels from the point at (4, 4), one along each axis, so a round blur
  // gives them equal light.
  EXPECT_FLOAT_EQ(blurred.Radiance(2, 4), blurred.Radiance(4, 2));
}

// A point of light on one colour plane spreads as the disc's Gaussian does: its light is kept, its
// spread in each direction is (diameter / 4)^2, the other colours do not see it, and a defocus of
// 0 gives the sharp scene back.
TEST(Scene, ADefocusSpreadsEachColoursLightByTheBlurCirclesGaussianAlone) {
  constexpr uint32_t kSize = 96, kPoint = 48;  // a red site: even row, even column
  std::vector<Rgb> dark(size_t{kSize} * kSize, Rgb{0, 0, 0});
  dark[size_t{kPoint} * kSize + kPoint] = {1, 0, 0};
  Scene scene(kSize, kSize, std::move(dark), Illuminant::kD65);
  // The sharp value, taken before any defocus, is the whole light that every blur below must
  // preserve.
  const float point = scene.Radiance(kPoint, kPoint);
  ASSERT_GT(point, 0);
  for (const double diameter : {4.0, 10.0, 22.0}) {
    // Each call must blur the sharp scene, not the last result. Blurring by 10 on top of 4 would
    // give a sigma of sqrt(1 + 6.25), about 2.69 instead of 2.5, beyond the 2% allowed.
    scene.Defocus(diameter);
    double light = 0, xx = 0, yy = 0, others = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const double v = scene.Radiance(x, y);
        // Red sites have an even row and an even column; the rest belong to green and blue, whose
        // sum must be exactly 0 because each colour is blurred on its own.
        if (x % 2 != 0 || y % 2 != 0) {
          others += v;
          continue;
        }
        light += v;
        const double dx = static_cast<double>(x) - kPoint, dy = static_cast<double>(y) - kPoint;
        xx += v * dx * dx;
        yy += v * dy * dy;
      }
    }
    const double sigma = diameter / 4;
    EXPECT_NEAR(light, point, point * 1e-4) << diameter;
    // The light-weighted mean of the squared distance is the variance, so its root is compared
    // with sigma: 1, 2.5 and 5.5 pixels for the three diameters. The point sits 48 pixels from the
    // edge, over eight times the largest sigma, so hardly any light is cut off there.
    EXPECT_NEAR(std::sqrt(xx / light), sigma, 0.02 * sigma) << diameter;
    EXPECT_NEAR(std::sqrt(yy / light), sigma, 0.02 * sigma) << diameter;
    EXPECT_EQ(others, 0) << diameter;
    EXPECT_LT(scene.Radiance(kPoint, kPoint), 0.6 * point) << diameter;
  }
  scene.Defocus(0);
  // Equality is exact, so the sharp values must survive the blurs untouched.
  EXPECT_EQ(scene.Radiance(kPoint, kPoint), point);
  // Two columns on is the nearest red site in the row, the first place where leftover blur would
  // show.
  EXPECT_EQ(scene.Radiance(kPoint + 2, kPoint), 0);
}

}  // namespace
}  // namespace sim
