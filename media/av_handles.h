#pragma once
// Owning handles for the FFmpeg libraries' objects. Their free functions take
// a pointer to the pointer (so that they can clear it), hence the deleter
// that passes the address of its own copy.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

#include "platform/error.h"

namespace media {

template <auto Fn>
struct TFreeByAddress {
  template <class T>
  void operator()(T* p) const {
    Fn(&p);
  }
};

/// A demuxer opened with avformat_open_input; closes it (not a pb it was given).
using TFormatInput = std::unique_ptr<AVFormatContext, TFreeByAddress<avformat_close_input>>;
/// A byte stream opened with avio_open2.
using TAvio = std::unique_ptr<AVIOContext, TFreeByAddress<avio_closep>>;
using TCodecContext = std::unique_ptr<AVCodecContext, TFreeByAddress<avcodec_free_context>>;
using TFrame = std::unique_ptr<AVFrame, TFreeByAddress<av_frame_free>>;
using TPacket = std::unique_ptr<AVPacket, TFreeByAddress<av_packet_free>>;
using TResampler = std::unique_ptr<SwrContext, TFreeByAddress<swr_free>>;
using TTxContext = std::unique_ptr<AVTXContext, TFreeByAddress<av_tx_uninit>>;

/// A complex FFT of one size and direction (libavutil's av_tx). The inverse
/// is not divided by the size. Throws TError where it cannot be made.
class TFft {
 public:
  TFft(int size, bool inverse) : Size_(size) {
    AVTXContext* raw = nullptr;
    const float scale = 1.0f;
    // Unaligned: the callers' buffers are plain vectors.
    const int made =
        av_tx_init(&raw, &Fn, AV_TX_FLOAT_FFT, inverse ? 1 : 0, size, &scale, AV_TX_UNALIGNED);
    if (made < 0 || !raw) throw TError("cannot make an FFT of " + std::to_string(size) + " points");
    Ctx.reset(raw);
  }
  int Size() const { return Size_; }
  /// out and in hold Size() values each and must not overlap.
  void Run(AVComplexFloat* out, AVComplexFloat* in) const {
    Fn(Ctx.get(), out, in, sizeof(AVComplexFloat));
  }

 private:
  int Size_;
  TTxContext Ctx;
  av_tx_fn Fn = nullptr;
};

/// The libraries' sentence for an AVERROR code.
inline std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

/// The libraries print their own reports on stderr unless told not to; our
/// programs say what went wrong in their own one line.
inline void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace media
