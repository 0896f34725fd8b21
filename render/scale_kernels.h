// The scaler's kernels, named so that tests and benchmarks can run each one explicitly.
// Every kernel gives exactly the pixels of the stepping rule; they differ only in speed. A kernel
// has one name throughout: its enumerator, its scaleKernelName, its rows (gatherRow, Ssse3Rows of
// ssse3Row, Avx2Rows of avx2Row) and, for those built for an instruction set, its file
// (render/scale_ssse3.cpp, render/scale_avx2.cpp); the plain ones share render/scale_generic.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/scale_rect.h"

namespace ds {

enum class ScaleKernel {
  // The rule as it stands: one accumulator step and one bytesPerPixel copy per pixel, in 64-bit
  // arithmetic. Any pixel size, any picture that fits in memory.
  Stepping,
  // Column offsets computed once per strip of up to 4096 destination columns into a table on
  // the stack, each destination row of the strip gathered from one source row with whole-word
  // loads and stores (one 64-bit word per 8-byte pixel, two per 16-byte one), rows that repeat
  // copied from the row above. Pixel sizes 1, 2, 3, 4, 6, 8, 12 and 16 with rows below 4 GiB;
  // anything else is stepped.
  Gather,
  // Gather, with each whole 16 bytes of a destination row picked by SSSE3 byte shuffles from
  // one or two 16-byte source loads; where that does not serve (shrinks steeper than 2 : 1, the
  // row's last bytes) it gathers by words. Pixels of 1 to 4 bytes; 16-byte pixels are one
  // 16-byte load and store each, the other sizes are gathered by words. Only where the processor
  // has SSSE3 (x86, GCC or Clang), chosen at run time.
  Ssse3,
  // The SSSE3 kernel's shuffle with AVX2 registers: two neighbouring vectors picked and stored at
  // once, from the same windows and indices. Only where the processor has AVX2, chosen at run
  // time.
  Avx2,
};

inline constexpr ScaleKernel AllScaleKernels[] = {ScaleKernel::Stepping, ScaleKernel::Gather,
                                                  ScaleKernel::Ssse3, ScaleKernel::Avx2};

const char* scaleKernelName(ScaleKernel kernel);

// Whether the kernel runs on this processor. An unavailable kernel asked for by name runs as
// the next simpler one.
bool scaleKernelAvailable(ScaleKernel kernel);

// The one scalePicture and ScaleRect use.
ScaleKernel fastestScaleKernel();

// scalePicture with a chosen kernel; scalePicture itself uses the fastest one.
void scalePictureWith(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                      ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                      int32_t destinationHeight);
void scalePictureWith(ScaleKernel kernel, uint32_t bytesPerPixel, const uint8_t* source,
                      ptrdiff_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                      uint8_t* destination, ptrdiff_t destinationPitch, int32_t destinationWidth,
                      int32_t destinationHeight, const ScaleWindow& window,
                      RowStores stores = RowStores::Cached);

}  // namespace ds
