/*
 * Makes test media and reads results back: movies through MovieWriter, raw noise through
 * libavformat directly, sound through AudioSource, pictures through VideoReader. makeIndexedMovie
 * and readIndex share one layout: bit k of a frame index is block k, an eighth of the width wide.
 * makeToneSound and both toneOnsets work at 48 kHz, so tones written at given seconds can be found
 * again. Failures go through gtest; ASSERT_ in these void helpers returns only from the helper, so
 * the calling test continues unless it checks for a fatal failure.
 */
#include "movie_fixtures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/ffmpeg/audio_source.h"
#include "platform/ffmpeg/ff_util.h"
#include "platform/ffmpeg/movie_writer.h"
#include "platform/ffmpeg/video_reader.h"

namespace vantry::testing {

namespace fs = std::filesystem;

void makeIndexedMovie(const std::string& path, int frames, int fps, int width, int height) {
  MovieWriterSettings s;
  s.path = path;
  s.crashSafe = false;
  VideoTrackSettings v;
  v.width = width;
  v.height = height;
  v.frameRate = fps;
  // One key frame a second: at 30 fps, frames 0, 30, 60 and so on; qp 0 asks x264 for lossless
  // coding so the blocks stay plainly black or white.
  v.keyFrameInterval = fps;
  v.averageBitRate = 2'000'000;
  // Parameter sets in every key frame, so that two such movies can be joined.
  v.encoderOptions = {{"preset", "ultrafast"}, {"qp", "0"}, {"x264-params", "repeat-headers=1"}};
  s.video = v;
  MovieWriter writer(s);
  ASSERT_TRUE(writer.start()) << writer.error();
  for (int i = 0; i < frames; ++i) {
    // The image goes into view.owner, so its pixels can outlive this iteration while the writer
    // still holds the view.
    auto image = std::make_shared<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
    image->fill(QColor(128, 128, 128));
    QPainter p(image.get());
    const double bw = width / 8.0;
    // Block k spans k*bw+2 to (k+1)*bw-2 over the middle half of the height; at width 320 block 3
    // covers x 122 to 158. Frame 5 (binary 101) whitens blocks 0 and 2; only eight bits are drawn,
    // so frame 256 looks like frame 0.
    for (int k = 0; k < 8; ++k) {
      p.fillRect(QRectF(k * bw + 2, height * 0.25, bw - 4, height * 0.5),
                 (i >> k) & 1 ? Qt::white : Qt::black);
    }
    p.end();
    VideoFrameView view;
    view.data = image->constBits();
    view.width = width;
    view.height = height;
    view.stride = static_cast<int>(image->bytesPerLine());
    // ARGB32 keeps each pixel as one 32-bit word, which a little-endian machine stores as bytes B,
    // G, R, A.
    view.format = AV_PIX_FMT_BGRA;
    view.owner = image;
    // Frame i is stamped i/fps seconds: frame 45 at 30 fps sits at 1.5 s.
    ASSERT_TRUE(writer.appendVideo(view, static_cast<double>(i) / fps, {}, true));
  }
  ASSERT_TRUE(writer.finish()) << writer.error();
}

int readIndex(const QImage& image, QRect area) {
  int index = 0;
  // Samples the centre of each block on the middle row; at width 320 block 2 is read at x 100.
  // Lightness above 192 counts as white, so black and the grey gaps read as 0.
  const double bw = area.width() / 8.0;
  for (int k = 0; k < 8; ++k) {
    const QColor c =
        image.pixelColor(static_cast<int>(area.x() + (k + 0.5) * bw), area.y() + area.height() / 2);
    if (c.lightness() > 192) index |= 1 << k;
  }
  return index;
}

void makeToneSound(const std::string& path, double seconds, const std::vector<double>& tones,
                   const std::string& container) {
  MovieWriterSettings s;
  s.path = path;
  s.container = container;
  s.crashSafe = false;
  s.audio = AudioTrackSettings{};
  MovieWriter writer(s);
  ASSERT_TRUE(writer.start()) << writer.error();
  const int rate = 48000;
  // 48000 samples a second: 2 s gives 96000 zeros.
  std::vector<float> samples(static_cast<size_t>(seconds * rate), 0.0f);
  for (double t : tones) {
    // Each tone is 0.08*48000 = 3840 samples of a 0.6-amplitude 1 kHz sine; a tone at 1.5 s starts
    // at sample 72000, and any part past the end is cut off.
    const size_t from = static_cast<size_t>(t * rate);
    for (size_t i = 0; i < static_cast<size_t>(0.08 * rate) && from + i < samples.size(); ++i)
      samples[from + i] = 0.6f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / rate));
  }
  ASSERT_TRUE(writer.appendAudio(samples.data(), static_cast<int>(samples.size()), 0));
  ASSERT_TRUE(writer.finish()) << writer.error();
}

void makeNoiseSound(const std::string& path, double seconds) {
  // A full packet holds 1024 frames of two 16-bit channels, 4096 bytes.
  constexpr int rate = 48000, channels = 2, chunk = 1024;
  AVFormatContext* raw = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), 0);
  ff::OutputFormatPtr out(raw);
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  ASSERT_TRUE(stream);
  stream->time_base = AVRational{1, rate};
  AVCodecParameters* p = stream->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_PCM_S16LE;
  p->format = AV_SAMPLE_FMT_S16;
  p->sample_rate = rate;
  p->bits_per_coded_sample = 16;
  av_channel_layout_default(&p->ch_layout, channels);
  ASSERT_GE(ff::openOutput(out.get(), path), 0);
  // Clusters of a quarter of a second: a reader that fails inside one can find the next.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "cluster_time_limit", "250", 0);
  const int rc = avformat_write_header(out.get(), &options);
  av_dict_free(&options);
  ASSERT_GE(rc, 0);
  // Fixed seed, so the noise is the same on every run; values lie in -8192 to 8191.
  std::mt19937 random(1);
  const int total = static_cast<int>(seconds * rate);
  for (int at = 0; at < total; at += chunk) {
    // The last packet is shorter: 1 s is 46*1024 + 896 samples, so it holds 896.
    const int n = std::min(chunk, total - at);
    ff::PacketPtr packet = ff::makePacket();
    ASSERT_GE(av_new_packet(packet.get(), n * channels * 2), 0);
    auto* samples = reinterpret_cast<int16_t*>(packet->data);
    for (int i = 0; i < n * channels; ++i)
      samples[i] = static_cast<int16_t>(static_cast<int>(random() % 16384) - 8192);
    // Timestamps count samples; the rescale converts them into whatever time base the muxer gave
    // the stream when writing the header.
    packet->pts = packet->dts = at;
    packet->duration = n;
    av_packet_rescale_ts(packet.get(), AVRational{1, rate}, stream->time_base);
    ASSERT_GE(av_write_frame(out.get(), packet.get()), 0);
  }
  ASSERT_GE(av_write_trailer(out.get()), 0);
  // Also catches a write error recorded on the output's I/O context.
  ASSERT_GE(out->pb->error, 0);
}

std::vector<float> soundSamples(const std::string& path) {
  std::string error;
  auto source = AudioSource::open(path, 48000, &error);
  EXPECT_TRUE(source) << error;
  if (!source || !source->hasAudio()) return {};
  std::vector<float> samples;
  // Reads duration*48000 samples rounded, 120000 for 2.5 s.
  EXPECT_TRUE(source->read(0, std::llround(source->duration() * 48000), samples, &error)) << error;
  return samples;
}

std::vector<double> toneOnsets(const std::string& path) {
  std::string error;
  auto source = AudioSource::open(path, 48000, &error);
  EXPECT_TRUE(source) << error;
  if (!source || !source->hasAudio()) return {};
  // Duration plus half a second, read in one-second steps: 2.2 s gives 129600, read at 0, 48000
  // and 96000. Only the first channel of each interleaved frame is kept.
  const int64_t total = static_cast<int64_t>((source->duration() + 0.5) * 48000);
  std::vector<float> chunk, mono;
  for (int64_t pos = 0; pos < total; pos += 48000) {
    EXPECT_TRUE(source->read(pos, 48000, chunk, &error)) << error;
    for (size_t i = 0; i < chunk.size(); i += source->channels())
      mono.push_back(chunk[i]);
  }
  return toneOnsets(mono, 48000);
}

std::vector<double> toneOnsets(const std::vector<float>& mono, int rate) {
  // 240 samples at 48 kHz. Entering needs RMS above 0.2 and leaving below 0.05, so a 0.6 sine (RMS
  // about 0.42) counts once; onsets fall on window starts, up to 5 ms early, and a trailing
  // partial window is ignored.
  const size_t window = static_cast<size_t>(rate / 200);  // 5 ms
  std::vector<double> onsets;
  bool inTone = false;
  for (size_t pos = 0; pos + window <= mono.size(); pos += window) {
    double energy = 0;
    for (size_t i = pos; i < pos + window; ++i)
      energy += mono[i] * mono[i];
    const double rms = std::sqrt(energy / static_cast<double>(window));
    if (!inTone && rms > 0.2) {
      onsets.push_back(static_cast<double>(pos) / rate);
      inTone = true;
    } else if (inTone && rms < 0.05) {
      inTone = false;
    }
  }
  return onsets;
}

MovieInfo probeMovie(const std::string& path) {
  MovieInfo info;
  std::string error;
  ff::InputFormatPtr in = ff::openInput(path, &error);
  EXPECT_TRUE(in) << error;
  if (!in) return info;
  // A negative index means no such stream; no packet matches it then.
  const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v >= 0) {
    AVStream* st = in->streams[v];
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    info.codec = avcodec_get_name(st->codecpar->codec_id);
    char tag[5] = {};
    const uint32_t t = st->codecpar->codec_tag;
    // The tag is unpacked lowest byte first into four characters; a zero tag gives an empty
    // string.
    for (int i = 0; i < 4; ++i)
      tag[i] = static_cast<char>((t >> (8 * i)) & 0xFF);
    info.codecTag = t ? tag : "";
    info.primaries = st->codecpar->color_primaries;
    info.transfer = st->codecpar->color_trc;
    info.matrix = st->codecpar->color_space;
    info.profile = st->codecpar->profile;
    if (st->duration > 0) info.videoDuration = ff::toSeconds(st->duration, st->time_base);
  }
  if (a >= 0) {
    info.hasAudio = true;
    AVStream* st = in->streams[a];
    if (st->duration > 0) info.audioDuration = ff::toSeconds(st->duration, st->time_base);
  }
  ff::PacketPtr pkt = ff::makePacket();
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == v) {
      ++info.videoFrames;
      info.frameTimes.push_back(ff::toSeconds(pkt->pts, in->streams[v]->time_base));
    }
    av_packet_unref(pkt.get());
  }
  // Packets arrive in decoding order, so presentation times are sorted afterwards.
  std::sort(info.frameTimes.begin(), info.frameTimes.end());
  return info;
}

std::vector<QImage> decodePictures(const std::string& path) {
  std::vector<QImage> pictures;
  VideoReader::OpenError kind;
  std::string error;
  auto reader = VideoReader::open(path, &kind, &error);
  EXPECT_TRUE(reader) << error;
  if (!reader) return pictures;
  ff::FramePtr frame;
  double t = 0;
  // next returning false with an empty error is taken as the end of the movie.
  while (reader->next(frame, t, &error)) {
    QImage image(reader->width(), reader->height(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(reader->convert(frame.get(), image.bits(), static_cast<int>(image.bytesPerLine())));
    pictures.push_back(image);
  }
  EXPECT_TRUE(error.empty()) << error;
  return pictures;
}

// Plain file names, not recursive, sorted for stable comparison.
std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vantry::testing
