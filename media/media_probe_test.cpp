/*
 * Checks ProbeMedia on small clips that Make builds from FFmpeg command-line arguments put
 * together by Video and kSound. One test compares the probed fields with a table, one compares the
 * text of the errors, and the last combines the probe's VideoStartSeconds with TAudioReader's
 * StartSeconds to measure the gap between picture and sound.
 */
#include "media/media_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/audio_reader.h"
#include "media/test_media_files.h"
#include "platform/error.h"

namespace {

using media::ProbeMedia;
using media::TMediaProbe;
using media_test::Make;

std::string Video(const char* rate, const char* size, double seconds) {
  return std::string("-f lavfi -i testsrc=size=") + size + ":rate=" + rate +
         ":duration=" + std::to_string(seconds);
}

// The leading space lets this follow Video's text directly. It is a second input, so it must stand
// before the codec options, which apply to the output.
const std::string kSound = " -f lavfi -i sine=sample_rate=48000:duration=2";

TEST(MediaProbe, ReadsRateSizeAndLength) {
  // The lengths follow from whole pictures, not from the seconds asked for: 2 s at 30000/1001 is
  // 59.94, so 60 pictures, and 60 * 1001 / 30000 s is 2002 ms.
  static const struct {
    const char* name;
    std::string args;
    int rate, scale, width, height;
    long long frames, duration_ms;
    bool sound;
  } kCases[] = {
      {"pal.mp4", Video("25", "64x48", 2) + kSound + " -c:v libx264 -c:a aac", 25, 1, 64, 48, 50,
       2000, true},
      {"ntsc.mp4", Video("30000/1001", "80x60", 2) + " -c:v libx264", 30000, 1001, 80, 60, 60, 2002,
       false},
      {"ntsc.mov", Video("30000/1001", "64x48", 1) + " -c:v mpeg4", 30000, 1001, 64, 48, 30, 1001,
       false},
      // Matroska states no frame count: the packets are counted.
      {"film.mkv", Video("24000/1001", "64x48", 2) + kSound + " -c:v libx264 -c:a flac", 24000,
       1001, 64, 48, 48, 2002, true},
      {"fifty.mkv", Video("50", "32x32", 1) + " -c:v libx264", 50, 1, 32, 32, 50, 1000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TMediaProbe p = ProbeMedia(Make(c.name, c.args));
    EXPECT_EQ(c.rate, p.Rate);
    EXPECT_EQ(c.scale, p.Scale);
    EXPECT_EQ(c.width, p.Width);
    EXPECT_EQ(c.height, p.Height);
    EXPECT_EQ(c.frames, p.Frames);
    EXPECT_EQ(c.duration_ms, p.DurationMs);
    EXPECT_EQ(c.sound, p.Sound);
  }
}

// An empty result means nothing was thrown, so a probe that wrongly succeeds fails the comparison
// with the expected message.
std::string ErrorOf(const std::string& path) {
  try {
    ProbeMedia(path);
    return "";
  } catch (const TError& e) {
    return e.what();
  }
}

TEST(MediaProbe, RefusesAFileWithoutVideo) {
  const std::string wav = Make("sound.wav", "-f lavfi -i sine=duration=1");
  // Must be made before the MP3, whose command reads it as its second input.
  const std::string cover = Make("cover.png", Video("1", "32x32", 1) + " -frames:v 1");
  // An MP3 with a cover picture still has no video.
  const std::string mp3 = Make("cover.mp3", "-f lavfi -i sine=duration=1 -i " + cover +
                                                " -map 0 -map 1 -c:a libmp3lame -c:v png"
                                                " -disposition:v attached_pic");
  const std::string missing = media_test::PathOf("nothing.mp4");
  EXPECT_EQ(wav + ": has no video", ErrorOf(wav));
  EXPECT_EQ(mp3 + ": has no video", ErrorOf(mp3));
  EXPECT_EQ(missing + ": no such file", ErrorOf(missing));
}

// The sound and the pictures are put on one time line: a sine that starts
// half a second after the first picture is heard half a second after it,
// whatever the encoder put before it (AAC's priming samples).
TEST(MediaProbe, PlacesTheSoundAgainstThePictures) {
  static const struct {
    const char* name;
    const char* codec;
  } kCases[] = {{"late.mp4", "-c:v libx264 -c:a aac"}, {"late.mkv", "-c:v libx264 -c:a flac"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // -itsoffset shifts only the input after it, so it has to stand between the pictures and the
    // sound.
    const std::string path =
        Make(c.name, Video("25", "64x48", 2) + " -itsoffset 0.5" + kSound + " " + c.codec);
    const TMediaProbe p = ProbeMedia(path);
    media::TAudioReader sound({path, -1}, 16000);
    std::vector<float> samples(16000);
    // Drops the unread tail, whose zeros would otherwise be searched as silence.
    samples.resize(sound.Read(samples.data(), samples.size()));
    std::size_t onset = 0;
    while (onset < samples.size() && std::fabs(samples[onset]) < 0.02f) ++onset;
    // If the reader starts at 0 and the sine at sample 8000, this gives 0 + 8000 / 16000 = 0.5
    // with pictures from 0. The tolerance is 32 samples.
    EXPECT_NEAR(0.5, sound.StartSeconds() + onset / 16000.0 - p.VideoStartSeconds, 0.002);
  }
}

}  // namespace
