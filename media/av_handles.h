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
