#pragma once
// The libsoxr stream resampler wrapped once: made, run and freed in one
// owner. The listening layer uses it to put a microphone whose clock runs a
// few ppm off onto the first microphone's time line; a maintained resampler
// keeps the sound as it was where a plain interpolation would dull it.

#include <soxr.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/error.h"

namespace listen {

/// A resampler of channels planes of float from in_rate to out_rate (any
/// ratio, not only whole rates). Output sample t stands for the input's time
/// t * in_rate / out_rate: the library hides its filter's delay. Throws
/// TError where the library refuses the set-up or a block.
class TSoxrResampler {
 public:
  TSoxrResampler(double in_rate, double out_rate, unsigned channels, unsigned long quality) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    const soxr_runtime_spec_t run = soxr_runtime_spec(1);
    Soxr.reset(soxr_create(in_rate, out_rate, channels, &error, &io, &q, &run));
    if (error || !Soxr) Fail(error);
  }

  /// Takes up to in_count samples of each plane (in == nullptr: the input has
  /// ended) and writes up to out_count to each of out; returns the samples
  /// written, *in_used the input taken.
  std::size_t Process(const float* const* in, std::size_t in_count, std::size_t* in_used,
                      float* const* out, std::size_t out_count) {
    std::size_t done = 0;
    std::size_t used = 0;
    // soxr takes the split planes as an untyped pointer to their pointers.
    const soxr_error_t error = soxr_process(Soxr.get(), in, in ? in_count : 0, &used,
                                            const_cast<float**>(out), out_count, &done);
    if (error) Fail(error);
    if (in_used) *in_used = used;
    return done;
  }

 private:
  [[noreturn]] static void Fail(soxr_error_t error) {
    throw TError(std::string("the resampler failed: ") + soxr_strerror(error));
  }
  struct TDelete {
    void operator()(soxr* p) const { soxr_delete(p); }
  };
  std::unique_ptr<soxr, TDelete> Soxr;
};

}  // namespace listen
