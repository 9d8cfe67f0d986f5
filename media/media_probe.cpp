/*
 * Picks a file's first real picture stream and derives its size, frame rate, frame count, length
 * and start time from what the demuxer reports. A file with no such stream or no usable rate is
 * refused with a TError, while missing sound is only recorded. Counting packets reads the input to
 * its end, so it comes after the stream choices, on a demuxer opened for this call alone.
 */
#include "media/media_probe.h"

#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/av_handles.h"
#include "media/media_input.h"

namespace media {

namespace {

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

// start_time is in ticks of the stream's time_base: 3000 ticks of 1/90000 s give about 0.033 s.
double StartOf(const AVStream& s) {
  return s.start_time == AV_NOPTS_VALUE ? 0 : s.start_time * av_q2d(s.time_base);
}

// Containers that do not state the count (Matroska, WebM) have their video
// packets counted; the demuxer reads them without decoding a picture.
long long CountPackets(const TMediaInput& in, int video) {
  for (unsigned i = 0; i < in.Format->nb_streams; ++i)
    in.Format->streams[i]->discard =
        static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  TPacket packet(av_packet_alloc());
  if (!packet) MediaFail(in.Path, "cannot be read");
  long long count = 0;
  for (;;) {
    const int got = av_read_frame(in.Format.get(), packet.get());
    // Damaged data ends the count as the end of the file does, keeping the packets counted so far.
    if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) break;
    if (got < 0) MediaFail(in.Path, "cannot be read");
    if (packet->stream_index == video) ++count;
    av_packet_unref(packet.get());
  }
  return count;
}

}  // namespace

TMediaProbe ProbeMedia(const std::string& path) {
  const TMediaInput in = OpenMediaInput(path);
  const AVFormatContext& format = *in.Format;
  int video = -1;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& s = *format.streams[i];
    const AVCodecParameters& p = *s.codecpar;
    // Cover art is a video stream flagged as an attached picture; without that test a song could
    // pass for a video.
    if (p.codec_type == AVMEDIA_TYPE_VIDEO && video < 0 &&
        !(s.disposition & AV_DISPOSITION_ATTACHED_PIC) && p.width > 0 && p.height > 0)
      video = static_cast<int>(i);
  }
  if (video < 0) MediaFail(path, "has no video");
  // The stream the sound is read from (TAudioReader takes the same one).
  const int audio = av_find_best_stream(in.Format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream& v = *format.streams[video];

  TMediaProbe probe;
  AVRational rate = Valid(v.avg_frame_rate) ? v.avg_frame_rate : v.r_frame_rate;
  if (!Valid(rate)) MediaFail(path, "states no frame rate");
  int num = 0;
  int den = 0;
  av_reduce(&num, &den, rate.num, rate.den, INT_MAX);
  probe.Rate = num;
  probe.Scale = den;
  probe.Width = v.codecpar->width;
  probe.Height = v.codecpar->height;
  probe.Frames = v.nb_frames > 0 ? v.nb_frames : CountPackets(in, video);
  // 250 frames at 30000/1001 per second give 8341.67, rounded to 8342 ms. The leading 1000.0 keeps
  // the product in floating point.
  probe.DurationMs = std::llround(1000.0 * probe.Frames * probe.Scale / probe.Rate);
  probe.Sound = audio >= 0;
  probe.VideoStartSeconds = StartOf(v);
  return probe;
}

}  // namespace media
