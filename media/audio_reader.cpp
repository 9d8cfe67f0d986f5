#include "media/audio_reader.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "events/error.h"
#include "media/av_handles.h"
#include "media/media_input.h"

namespace media {

namespace {

// Sample rates outside this range are no recording's, whether asked for or
// stated by a file; a file stating 1 Hz would otherwise make each of its
// samples thousands at the analysis rate.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// A decoder being drained returns its last frames and then says it has
// ended; one that keeps failing instead is given up after this many tries.
constexpr int kMaxDrainErrors = 64;

AVChannelLayout LayoutOf(const AVChannelLayout& given) {
  AVChannelLayout layout{};
  if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &given) < 0)
    av_channel_layout_default(&layout, given.nb_channels);
  return layout;
}

}  // namespace

struct TAudioReader::TImpl {
  TAudioSelection What;
  int Rate = 0;
  TMediaInput Input;
  int StreamIndex = -1;
  AVStream* Stream = nullptr;
  TCodecContext Decoder;
  TPacket Packet;
  TFrame Frame;

  // The resampler is made for the frames' format, rate and channels, and
  // made again should they change within the stream.
  TResampler Resampler;
  int InFormat = -1;
  int InRate = 0;
  int InChannels = 0;

  std::vector<float> Pending;  // converted samples not yet handed out
  std::size_t Taken = 0;
  bool DemuxEnded = false;
  bool DecoderEnded = false;
  bool Ended = false;
  int DrainErrors = 0;
  long Skipped = 0;
  bool Started = false;
  double Start = 0;

  [[noreturn]] void Fail(const std::string& what) const { MediaFail(What.Path, what); }

  void CheckChannel(int channels) const {
    if (What.Channel >= channels)
      Fail("channel " + std::to_string(What.Channel) + " asked for, the sound has " +
           std::to_string(channels));
  }

  void CheckRate(int rate) const {
    if (rate < kMinRate || rate > kMaxRate)
      Fail("its sound's rate of " + std::to_string(rate) + " Hz cannot be used");
  }

  void OpenDecoder() {
    const AVCodec* codec = nullptr;
    StreamIndex = av_find_best_stream(Input.Format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (StreamIndex == AVERROR_STREAM_NOT_FOUND) {
      // A sound stream whose parameters no frame could tell is not chosen.
      for (unsigned i = 0; i < Input.Format->nb_streams; ++i)
        if (Input.Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
          Fail("its sound cannot be decoded");
      Fail("has no sound");
    }
    if (StreamIndex < 0 || !codec) Fail("not a media file the FFmpeg libraries decode");
    Stream = Input.Format->streams[StreamIndex];
    // Only the sound is demuxed further; the pictures are not even read out.
    for (unsigned i = 0; i < Input.Format->nb_streams; ++i)
      if (static_cast<int>(i) != StreamIndex) Input.Format->streams[i]->discard = AVDISCARD_ALL;
    Decoder.reset(avcodec_alloc_context3(codec));
    if (!Decoder) Fail("cannot be read");
    if (avcodec_parameters_to_context(Decoder.get(), Stream->codecpar) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    Decoder->pkt_timebase = Stream->time_base;
    if (avcodec_open2(Decoder.get(), codec, nullptr) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    // Where the stream's header does not say (its first frames did not
    // decode), the frames are checked as they come.
    const int channels = Decoder->ch_layout.nb_channels;
    if (channels > 0) CheckChannel(channels);
    Packet.reset(av_packet_alloc());
    Frame.reset(av_frame_alloc());
    if (!Packet || !Frame) Fail("cannot be read");
  }

  // A resampler from the frame's form to mono float at the analysis rate,
  // the channels mixed (or one picked) by its matrix before it resamples.
  void MakeResampler(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    CheckChannel(channels);
    CheckRate(frame.sample_rate);
    AVChannelLayout in_layout = LayoutOf(frame.ch_layout);
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLT, Rate, &in_layout,
                                         static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    TResampler resampler(raw);
    if (made < 0 || !resampler) Fail("cannot be read");
    std::vector<double> matrix(channels, 0.0);
    if (What.Channel < 0)
      std::fill(matrix.begin(), matrix.end(), 1.0 / channels);
    else
      matrix[What.Channel] = 1.0;
    if (swr_set_matrix(resampler.get(), matrix.data(), channels) < 0 ||
        swr_init(resampler.get()) < 0)
      Fail("not a media file the FFmpeg libraries decode");
    Resampler = std::move(resampler);
    InFormat = frame.format;
    InRate = frame.sample_rate;
    InChannels = channels;
  }

  // Runs the resampler on count input samples (none: empties it) into Pending.
  void Convert(const uint8_t** data, int count) {
    const int room = swr_get_out_samples(Resampler.get(), count);
    if (room < 0) Fail("cannot be read");
    if (room == 0) return;
    const std::size_t before = Pending.size();
    Pending.resize(before + room);
    auto* out = reinterpret_cast<uint8_t*>(Pending.data() + before);
    const int made = swr_convert(Resampler.get(), &out, room, data, count);
    if (made < 0) Fail("cannot be read");
    Pending.resize(before + made);
    // Decoders of lossy codecs may overshoot full scale a little.
    for (std::size_t i = before; i < Pending.size(); ++i)
      Pending[i] = std::min(1.0f, std::max(-1.0f, Pending[i]));
  }

  void TakeFrame(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return;
    if (!Started) {
      // The decoder has already dropped an encoder's priming samples and
      // moved the frame's time past them.
      Started = true;
      const int64_t t = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp
                                                                      : Stream->start_time;
      if (t != AV_NOPTS_VALUE) Start = t * av_q2d(Stream->time_base);
    }
    if (!Resampler || frame.format != InFormat || frame.sample_rate != InRate ||
        frame.ch_layout.nb_channels != InChannels) {
      if (Resampler) Convert(nullptr, 0);
      MakeResampler(frame);
    }
    Convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  }

  // Gives the decoder its next packet of our stream, or tells it the end.
  void Feed() {
    if (DemuxEnded) {
      // A draining decoder answers with frames and then its end; an error
      // here is counted so that a broken one cannot keep us turning.
      if (++DrainErrors > kMaxDrainErrors) DecoderEnded = true;
      return;
    }
    for (;;) {
      const int got = av_read_frame(Input.Format.get(), Packet.get());
      if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) {
        // The end, or a damaged tail: what came before it is the sound.
        DemuxEnded = true;
        if (avcodec_send_packet(Decoder.get(), nullptr) < 0) DecoderEnded = true;
        return;
      }
      if (got < 0) Fail("cannot be read");
      if (Packet->stream_index != StreamIndex) {
        av_packet_unref(Packet.get());
        continue;
      }
      const int sent = avcodec_send_packet(Decoder.get(), Packet.get());
      av_packet_unref(Packet.get());
      if (sent == AVERROR(ENOMEM)) Fail("cannot be read");
      if (sent < 0) ++Skipped;
      return;
    }
  }

  // Decodes until there are samples to hand out or the sound has ended.
  bool Fill() {
    Pending.clear();
    Taken = 0;
    while (Pending.empty() && !Ended) {
      if (DecoderEnded) {
        if (Resampler) Convert(nullptr, 0);
        Ended = true;
        break;
      }
      const int got = avcodec_receive_frame(Decoder.get(), Frame.get());
      if (got == 0) {
        TakeFrame(*Frame);
        av_frame_unref(Frame.get());
        continue;
      }
      if (got == AVERROR_EOF) {
        DecoderEnded = true;
        continue;
      }
      if (got != AVERROR(EAGAIN)) ++Skipped;
      Feed();
    }
    return !Pending.empty();
  }
};

TAudioReader::TAudioReader(const TAudioSelection& what, int rate) : Impl(new TImpl) {
  Impl->What = what;
  if (rate < kMinRate || rate > kMaxRate)
    throw TError("an analysis rate of " + std::to_string(rate) + " Hz cannot be used");
  Impl->Rate = rate;
  Impl->Input = OpenMediaInput(what.Path);
  Impl->OpenDecoder();
  // The first samples are decoded at once, so that a file without any
  // decodable sound fails here, before anything was made of it.
  if (!Impl->Fill()) Impl->Fail(Impl->Skipped > 0 ? "its sound cannot be decoded" : "has no sound");
}

TAudioReader::~TAudioReader() = default;

std::size_t TAudioReader::Read(float* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (Impl->Taken == Impl->Pending.size() && !Impl->Fill()) break;
    const std::size_t n = std::min(count - done, Impl->Pending.size() - Impl->Taken);
    std::copy_n(Impl->Pending.data() + Impl->Taken, n, out + done);
    Impl->Taken += n;
    done += n;
  }
  return done;
}

int TAudioReader::Rate() const { return Impl->Rate; }

int TAudioReader::FileChannels() const {
  return Impl->InChannels > 0 ? Impl->InChannels : Impl->Decoder->ch_layout.nb_channels;
}

double TAudioReader::StatedSeconds() const {
  const AVStream* s = Impl->Stream;
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return s->duration * av_q2d(s->time_base);
  const AVFormatContext* f = Impl->Input.Format.get();
  if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
    return static_cast<double>(f->duration) / AV_TIME_BASE;
  return 0;
}

double TAudioReader::StartSeconds() const { return Impl->Start; }

long TAudioReader::SkippedPackets() const { return Impl->Skipped; }

}  // namespace media
