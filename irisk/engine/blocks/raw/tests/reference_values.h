// Made by irisk/engine/blocks/raw/tests/reference.py from the block's written description,
// not from the driver. Do not edit: run the script again.
// clang-format off
#pragma once
#include <cstdint>
namespace irisk::raw_reference {
struct sFsclCase { uint16_t in, out; uint32_t step, chromaRatio; };
inline constexpr sFsclCase kFsclCases[] = {
    {4000, 1000, 262144, 131072},
    {5000, 1000, 262144, 163840},
    {1920, 1920, 65536, 32768},
    {1920, 1280, 98304, 49152},
    {4032, 1008, 262144, 131072},
    {640, 0, 0, 0},
    {65535, 1, 262144, 2147450880},
    {65535, 65535, 65536, 32768},
    {3, 2, 98304, 49152},
    {1000, 3000, 21845, 10922},
};
struct sKernelCase { uint32_t sigmaQ16; int32_t centre, edge, corner; };
inline constexpr sKernelCase kKernelCases[] = {
    {65536, 63, 38, 23},
    {32768, 63, 8, 1},
    {98304, 63, 50, 40},
    {131072, 63, 55, 49},
    {200000, 63, 59, 56},
    {40000, 63, 16, 4},
};
struct sFactorCase { uint32_t totalGain, factor; };
inline constexpr sFactorCase kFactorCases[] = {
    {256u, 81920u},
    {2048u, 61440u},
    {2051u, 61435u},
    {128u, 83382u},
    {16384u, 40960u},
    {131072u, 20480u},
    {1048576u, 20480u},
    {2097152u, 20480u},
};
struct sRadialCase { uint16_t gain; uint8_t strength; uint16_t scaled, inverse; };
inline constexpr sRadialCase kRadialCases[] = {
    {4096, 128, 4096, 4096},
    {8192, 128, 9216, 1820},
    {0, 128, 0, 4096},
    {65535, 255, 65535, 256},
    {0, 255, 0, 4096},
    {2048, 64, 2816, 5957},
    {30000, 200, 54689, 306},
    {1, 0, 4096, 4096},
    {5000, 1, 4103, 4089},
};
struct sDotCase { uint32_t gain; uint16_t limit; };
inline constexpr sDotCase kDotCases[] = {
    {0u, 2048},
    {1u, 2048},
    {256u, 128},
    {1024u, 64},
    {4096u, 32},
    {65536u, 8},
    {300u, 118},
};
struct sHrCase { uint16_t level; float wb[3]; float scaleB; uint16_t width, height;
  uint32_t divX, divY; uint16_t clip[4]; uint16_t levelScale; uint16_t nx, ny;
  uint32_t stepX, stepY; uint16_t scaleBQ12; };
inline constexpr sHrCase kHrCases[] = {
    {1000, {0.5f, 1.0f, 2.0f}, 0.75f, 4000, 3000, 32, 24, {1000, 500, 1000, 1000}, 1333, 62, 62,
     65498251u, 87331001u, 3072},
    {4095, {1.2f, 0.9f, 0.3333f}, 1.0f, 1920, 1080, 16, 16, {3685, 4095, 1365, 3685}, 4095, 60, 33,
     131980765u, 127258290u, 4096},
    {800, {0.0f, 0.5f, 1.0f}, 0.0f, 640, 480, 0, 10, {400, 0, 800, 400}, 800, 0, 24,
     4288256410u, 205800516u, 4096},
};
}  // namespace irisk::raw_reference
