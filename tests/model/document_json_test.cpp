// The project document's JSON form: what is written, what is read, and what is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "localization/language_scope.h"
#include "localization/localization.h"
#include "localization/user_message.h"
#include "model/clip.h"
#include "model/document_json.h"
#include "model/recording_limits.h"
#include "support/temp_dir.h"

namespace vantry {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Parsed from upper-case text; the reading test compares a lower-case spelling against it, so
// equality here means the reader ignores case.
const Uuid kClipID = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// Sets only the fields every document must hold. Width and height are left at the Clip defaults,
// which the writing test expects to come out as 1920 and 1080.
Clip minimalClip() {
  Clip clip;
  clip.id = kClipID;
  clip.title = "Demo";
  clip.duration = 12.5;
  // Two samples, the second clicked at 1/60 s. The limit tests replace this track, and the reading
  // tests edit samples 0 and 1 by index.
  clip.samples = std::vector<PointerSample>{{0, 0.1, 0.2, false}, {1.0 / 60, 0.3, 0.4, true}};
  return clip;
}

// Fills every optional field, so a round trip of it covers each key the writer can emit.
// validDocument takes its JSON from here.
Clip fullClip() {
  Clip clip = minimalClip();
  clip.screenPath = "/home/u/Pexilar/Recordings/a/screen.mp4";
  clip.cameraPath = "/home/u/x/camera.mov";
  clip.audioPath = "/home/u/x/voice.m4a";
  clip.cameraOffset = -0.4;
  clip.audioOffset = 0.1;
  clip.cameraSyncAdjustment = 0.05;
  clip.isDemo = true;
  clip.width = 2560;
  clip.height = 1440;
  // The first kept range points back at the clip's own id and the second at a fresh one, so both
  // cases go through the id encoding.
  clip.keptRanges = std::vector<SourceRange>{{kClipID, 0, 5}, {Uuid::random(), 5, 12.5}};
  clip.presenterEvents =
      std::vector<PresenterEvent>{{Uuid::random(), 0, false}, {Uuid::random(), 3.25, true}};
  // One zoom event without an amount and one with 3.5. The compact-form test relies on the first
  // leaving out "amount" and the second writing it.
  clip.zoomEventsOverride = std::vector<ZoomEvent>{
      {Uuid::random(), 1, 3, {0.25, 0.75}, std::nullopt}, {Uuid::random(), 4, 6, {0.5, 0.5}, 3.5}};
  EditSettings settings;
  settings.zoomEnabled = false;
  settings.zoomAmount = 2.75;
  settings.corner = CameraCorner::topLeft;
  settings.cameraPosition = Point{0.1, 0.9};
  settings.mirrorCamera = false;
  settings.background = 5;
  clip.savedSettings = settings;
  return clip;
}

// Doubles are compared with EXPECT_EQ, which is exact, so a round trip has to give back the very
// same bits, not merely close values. Samples are checked member by member after their counts
// match.
void expectSameClip(const Clip& a, const Clip& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.screenPath, b.screenPath);
  EXPECT_EQ(a.cameraPath, b.cameraPath);
  EXPECT_EQ(a.audioPath, b.audioPath);
  EXPECT_EQ(a.cameraOffset, b.cameraOffset);
  EXPECT_EQ(a.audioOffset, b.audioOffset);
  EXPECT_EQ(a.cameraSyncAdjustment, b.cameraSyncAdjustment);
  ASSERT_EQ(a.samples.size(), b.samples.size());
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    EXPECT_EQ(a.samples[i].time, b.samples[i].time);
    EXPECT_EQ(a.samples[i].x, b.samples[i].x);
    EXPECT_EQ(a.samples[i].y, b.samples[i].y);
    EXPECT_EQ(a.samples[i].clicked, b.samples[i].clicked);
  }
  EXPECT_EQ(a.isDemo, b.isDemo);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.keptRanges, b.keptRanges);
  EXPECT_EQ(a.presenterEvents, b.presenterEvents);
  EXPECT_EQ(a.zoomEventsOverride, b.zoomEventsOverride);
  EXPECT_EQ(a.savedSettings, b.savedSettings);
}

// A valid document as a JSON tree, to be spoiled by each test.
json validDocument() {
  // Returned as a parsed tree so each test can spoil one place through a JSON pointer and dump it
  // again. It is rebuilt per case, so edits never leak from one case to the next.
  return json::parse(encodeClip(fullClip()));
}

// Returns an empty string when the document reads without error. Tests therefore use .empty() to
// mean accepted and compare the text to check which localized reason was given.
std::string readError(const json& doc) {
  try {
    decodeClip(doc.dump());
  } catch (const DocumentError& e) {
    return e.what();
  }
  return {};
}

// Where the read failed, in the JSON form's own terms (what the tools print).
std::string failedAt(const json& doc) {
  // Like readError, but returns the failure's location, such as "samples[1].time". It is empty
  // when the read succeeds.
  try {
    decodeClip(doc.dump());
  } catch (const DocumentError& e) {
    return e.where();
  }
  return {};
}

// Each optional key is left out, not written as null. The search for "null" anywhere in the bytes
// proves that no key holds a null.
TEST(DocumentJsonWriting, AbsentOptionalsAreLeftOutAndReadBackEqual) {
  const std::string bytes = encodeClip(minimalClip());
  const json doc = json::parse(bytes);
  for (const char* key : {"screenPath", "cameraPath", "audioPath", "cameraOffset", "audioOffset",
                          "cameraSyncAdjustment", "keptRanges", "presenterEvents",
                          "zoomEventsOverride", "savedSettings"}) {
    EXPECT_FALSE(doc.contains(key)) << key;
  }
  EXPECT_EQ(bytes.find("null"), std::string::npos);
  EXPECT_EQ(doc["width"], 1920);
  EXPECT_EQ(doc["height"], 1080);
  expectSameClip(decodeClip(bytes), minimalClip());
}

TEST(DocumentJsonWriting, EveryFieldSurvivesARoundTrip) {
  const Clip clip = fullClip();
  expectSameClip(decodeClip(encodeClip(clip)), clip);
}

// The id is parsed from lower case, and the assertion expects upper case in the output. No newline
// and no ": " together mean the writer puts no whitespace between tokens.
TEST(DocumentJsonWriting, IsCompactWithUpperCaseIdsAndPointsAsArrays) {
  Clip clip = fullClip();
  clip.id = *Uuid::parse("abcdef01-2345-6789-abcd-ef0123456789");
  const std::string bytes = encodeClip(clip);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find(": "), std::string::npos);
  EXPECT_THAT(bytes, HasSubstr("\"id\":\"ABCDEF01-2345-6789-ABCD-EF0123456789\""));
  const json doc = json::parse(bytes);
  EXPECT_EQ(doc["zoomEventsOverride"][0]["center"], json::parse("[0.25,0.75]"));
  // The first zoom event's amount is nullopt in fullClip, so the key must be missing rather than
  // present with a null value.
  EXPECT_FALSE(doc["zoomEventsOverride"][0].contains("amount"));
  EXPECT_EQ(doc["zoomEventsOverride"][1]["amount"], 3.5);
  EXPECT_EQ(doc["savedSettings"]["corner"], "topLeft");
  EXPECT_EQ(doc["savedSettings"]["cameraPosition"], json::parse("[0.1,0.9]"));
  EXPECT_TRUE(doc["savedSettings"]["background"].is_number_integer());
}

// The values cover a sum with a rounding error, a repeating fraction, the smallest subnormal, the
// largest finite double, negative zero and a fraction with an exact binary form. Each one is
// placed in time, x and y of its own sample.
TEST(DocumentJsonWriting, DoublesReadBackBitForBit) {
  Clip clip = minimalClip();
  const double values[] = {0.1 + 0.2, 1.0 / 3,       1e-300,  5e-324, 1.7976931348623157e308,
                           -0.0,      123456789.125, 1.0 / 60};
  std::vector<PointerSample> samples;
  for (double v : values)
    samples.push_back({v, v, v, false});
  clip.samples = samples;
  const Clip back = decodeClip(encodeClip(clip));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(back.samples[i].time, samples[i].time);
    // Negative zero equals positive zero under EXPECT_EQ, so only its sign bit shows whether -0.0
    // survived the round trip.
    EXPECT_EQ(std::signbit(back.samples[i].x), std::signbit(samples[i].x));
  }
}

// For each of NaN, +inf and -inf, six copies of the full clip each carry the bad value in a
// different place. Each copy must make encodeClip throw, so no field escapes the finiteness check.
TEST(DocumentJsonWriting, NonFiniteNumbersAnywhereRefuseTheWholeWrite) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    std::vector<Clip> spoiled(6, fullClip());
    spoiled[0].duration = v;
    spoiled[1].samples.edit()[1].y = v;
    (*spoiled[2].zoomEventsOverride)[1].amount = v;
    spoiled[3].savedSettings->cameraPosition = Point{0.5, v};
    (*spoiled[4].presenterEvents)[0].time = v;
    spoiled[5].cameraSyncAdjustment = v;
    for (const Clip& clip : spoiled)
      EXPECT_THROW(encodeClip(clip), DocumentError);
  }
}

// A document the reader would refuse is never written: the writer holds the same limits
// and refuses in the reader's words, naming the same place. (A recovery once wrote a
// duration of 18325202.66 s that the app then refused.)
TEST(DocumentJsonWriting, WhatTheReaderWouldRefuseIsNeverWritten) {
  // Messages are compared in their Chinese form. This also checks that the writer's refusal goes
  // through the same localization as the reader's.
  LanguageScope chinese(AppLanguage::chinese);
  // Each case gives the same bad value twice: as a JSON edit for the reader and as a Clip edit for
  // the writer. The two refusals must then agree in text and in location.
  struct Case {
    const char* pointer;
    json value;
    std::function<void(Clip&)> spoil;
  };
  const Case cases[] = {
      {"/duration", 18325202.66, [](Clip& c) { c.duration = 18325202.66; }},
      {"/duration", -1, [](Clip& c) { c.duration = -1; }},
      {"/width", 0, [](Clip& c) { c.width = 0; }},
      {"/height", 1'000'000, [](Clip& c) { c.height = 1'000'000; }},
      {"/cameraOffset", 1e300, [](Clip& c) { c.cameraOffset = 1e300; }},
      {"/cameraSyncAdjustment", -1e7, [](Clip& c) { c.cameraSyncAdjustment = -1e7; }},
      {"/screenPath", "Recordings/a/screen.mp4",
       [](Clip& c) { c.screenPath = "Recordings/a/screen.mp4"; }},
      {"/audioPath", std::string("/tmp/a\0b", 8),
       [](Clip& c) { c.audioPath = std::string("/tmp/a\0b", 8); }},
  };
  for (const Case& c : cases) {
    json doc = validDocument();
    doc[json::json_pointer(c.pointer)] = c.value;
    Clip clip = fullClip();
    c.spoil(clip);
    try {
      encodeClip(clip);
      ADD_FAILURE() << "written: " << c.pointer;
    } catch (const DocumentError& e) {
      // The writer's exception is compared with what the reader says about the JSON doc spoiled at
      // the same pointer, not with a fixed string.
      EXPECT_EQ(e.what(), readError(doc)) << c.pointer;
      EXPECT_EQ(e.where(), failedAt(doc)) << c.pointer;
    }
  }
  // Right at the limits: written, and read back. The full document holds 500,000 values
  // besides its pointer track with 124,986 kept ranges (four values each), the most the
  // reader keeps; one range more is refused by both.
  Clip edge = fullClip();
  // Each value sits exactly on a limit: the longest duration, its negation as a camera offset, a
  // width of 32768 and a height of 1. Their acceptance shows the limits are inclusive.
  edge.duration = kLongestRecording;
  edge.width = 32768;
  edge.height = 1;
  edge.cameraOffset = -kLongestRecording;
  edge.keptRanges = std::vector<SourceRange>(124'986, SourceRange{kClipID, 0, 1});
  EXPECT_NO_THROW(decodeClip(encodeClip(edge)));
  // One range past the most the reader keeps. The writer must now refuse.
  edge.keptRanges->push_back(SourceRange{kClipID, 0, 1});
  // Builds a JSON document with the same number of kept ranges by repeating the full document's
  // first range. Only the count matters for the size refusal, so the range values need not match.
  json doc = validDocument();
  const json range = doc["keptRanges"][0];
  doc["keptRanges"] = json::array();
  for (std::size_t i = 0; i < edge.keptRanges->size(); ++i)
    doc["keptRanges"].push_back(range);
  try {
    encodeClip(edge);
    ADD_FAILURE() << "a document too large to read was written";
  } catch (const DocumentError& e) {
    // The too-large message, which the reader gives for this oversized list too.
    EXPECT_EQ(e.what(), L("它太大，不可能是 Vantry 项目。"));
    EXPECT_EQ(e.what(), readError(doc));
  }
}

// The longest recording's document: its pointer sampled as often as the recorder samples,
// every number in the longest form the writer gives, and its title filling what is left,
// is the largest document, written and read back. One byte more is refused by the writer,
// and by the reader of a file.
TEST(DocumentJsonLimits, TheLongestRecordingFillsTheLargestDocumentExactly) {
  // Measures the bytes the samples add to a document by encoding the clip twice, with and without
  // the track, and subtracting. Everything else in the document cancels out.
  const auto trackBytes = [](const std::vector<PointerSample>& samples) {
    Clip clip = minimalClip();
    clip.samples = samples;
    const std::size_t size = encodeClip(clip).size();
    clip.samples = std::vector<PointerSample>{};
    return size - encodeClip(clip).size();
  };
  // No number the recorder makes is written longer: times of the whole length, places from
  // 0 to 1, of any bits.
  std::uint64_t bits = 0x9E3779B97F4A7C15;
  std::vector<PointerSample> any;
  while (any.size() < 100'000) {
    bits = bits * 6364136223846793005 + 1442695040888963407;
    // Shifting right by two clears the sign bit and the top exponent bit. Every value is then
    // finite and below 2, and no NaN or infinity can appear.
    const double v = std::bit_cast<double>(bits >> 2);  // from 0 to 2, every exponent
    // Values above 1 are dropped, so places lie in [0, 1]. Every other sample has its time scaled
    // up to the longest recording, so times of all magnitudes are covered.
    if (v <= 1) any.push_back({v * (any.size() % 2 ? kLongestRecording : 1), v, v, false});
  }
  // n samples are joined by n-1 commas. A bound of n*kLargestSampleBytes-1 therefore means
  // kLargestSampleBytes counts one sample plus its separator.
  EXPECT_LE(trackBytes(any), any.size() * kLargestSampleBytes - 1);
  // Seventeen significant digits and a three-digit negative exponent: the longest text a double is
  // written as.
  const double longest = 1.2345678901234567e-100;
  const PointerSample worst{longest, longest, longest, false};
  // Two worst-case samples use the whole bound exactly, so kLargestSampleBytes is reached and not
  // merely an upper limit.
  EXPECT_EQ(trackBytes({worst, worst}), 2 * kLargestSampleBytes - 1);

  Clip clip = minimalClip();
  clip.duration = kLongestRecording;
  clip.title.clear();
  clip.samples = std::vector<PointerSample>{};
  // The size of everything but the track and the title: an empty title and an empty track on a
  // clip of the longest duration.
  const std::size_t head = encodeClip(clip).size();
  clip.samples = std::vector<PointerSample>(kMostPointerSamples, worst);
  // The worst-case track of the most samples the recorder makes must fit beside that head.
  // Otherwise the title below could not be given a length.
  ASSERT_LE(head + kMostPointerSamples * kLargestSampleBytes - 1, kLargestDocument)
      << "the longest recording's track does not fit";
  // A plain 't' is written as one byte, so the title takes exactly the bytes left over. For
  // example, with a head of H bytes, the title is kLargestDocument - H - (N*K - 1) characters, and
  // the document comes out at kLargestDocument.
  clip.title.append(kLargestDocument - head - (kMostPointerSamples * kLargestSampleBytes - 1), 't');
  ASSERT_EQ(encodeClip(clip).size(), kLargestDocument);
  // The track is read past the tree's own limit (reading the whole largest document takes
  // minutes here; the long-project benchmark opens a day-long one).
  {
    Clip many = minimalClip();
    many.duration = kLongestRecording;
    // One value more than the general tree limit. The exact read-back shows the track is read by
    // its own path, not counted against that limit. Times of i/64 have exact binary forms, so the
    // last one must come back unchanged.
    std::vector<PointerSample> track(kMostTreeValues + 1);
    for (std::size_t i = 0; i < track.size(); ++i)
      track[i] = {double(i) / 64, 0.5, 0.25, false};
    many.samples = track;
    const Clip read = decodeClip(encodeClip(many));
    ASSERT_EQ(read.samples.size(), track.size());
    EXPECT_EQ(read.samples[track.size() - 1].time, track.back().time);
  }
  // One byte over the largest document.
  clip.title += 't';
  try {
    encodeClip(clip);
    ADD_FAILURE() << "a document one byte too large was written";
  } catch (const DocumentError& e) {
    EXPECT_EQ(e.what(), L("它太大，不可能是 Vantry 项目。"));
  }

  // A file of the largest size is read (these bytes are no project); one byte more is not.
  test::TempDir dir;
  const std::string file = (dir.path / "project.json").string();
  // ftruncate fills the file with zero bytes. The first read is refused for not being a project,
  // not for its size.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(kLargestDocument)), 0);
  const auto readError = [&] {
    try {
      decodeClipFile(file);
    } catch (const DocumentError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const std::string opening = L("无法打开项目 {0}。", shownPath(file));
  EXPECT_EQ(readError(), withReason(opening, L("它不是 Vantry 项目。")));
  // The bytes are the same zeros, one more of them. The different reason shows the file's size is
  // checked before its content.
  ASSERT_EQ(::ftruncate(fd, off_t(kLargestDocument + 1)), 0);
  ::close(fd);
  EXPECT_EQ(readError(), withReason(opening, L("它太大，不可能是 Vantry 项目。")));
}

// A track with more samples than the longest recording holds is refused by the reader as by
// the writer, in the writer's words, however short its numbers. Written as short as a hand
// can write them, such a track fits well within the largest document: one of 13.9 million
// samples used to open, holding gigabytes, and then no save of it could be written.
TEST(DocumentJsonLimits, ATrackLongerThanTheLongestRecordingIsRefusedAsTheWriterRefusesIt) {
  // The shortest text of a sample a hand could write. It is spliced in to build tracks far smaller
  // than the writer's worst case.
  const std::string_view shortest = R"({"time":0,"x":0,"y":0,"clicked":false})";
  // Even one sample over the real limit, written this short, takes less than half the largest
  // document. The byte limit alone could never refuse such a track, so the count limit has to.
  ASSERT_LT((kMostPointerSamples + 1) * (shortest.size() + 1), kLargestDocument / 2);
  // Counted at a lower limit: reading a day of samples takes minutes here.
  struct Limit {
    // Lowers the sample count limit for both the written and read cases. The destructor passes 0
    // when the test's scope ends.
    explicit Limit(std::size_t most) { limitPointerSamplesForTesting(most); }
    ~Limit() { limitPointerSamplesForTesting(0); }
  } limit(1000);
  const auto written = [](std::size_t count) {
    Clip clip = minimalClip();
    clip.samples = std::vector<PointerSample>(count, PointerSample{0, 0, 0, false});
    try {
      encodeClip(clip);
    } catch (const DocumentError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const auto read = [&](std::size_t count) {
    Clip clip = minimalClip();
    clip.samples = std::vector<PointerSample>{};
    const std::string head = encodeClip(clip);
    // 11 is the length of "\"samples\":[", so at points just past the opening bracket. Because the
    // track is empty, head.substr(at) begins with the closing bracket, and the samples go in
    // between.
    const std::size_t at = head.find("\"samples\":[") + 11;
    std::string document = head.substr(0, at);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) document += ',';
      document += shortest;
    }
    document += head.substr(at);
    try {
      EXPECT_EQ(decodeClip(document).samples.size(), count);
    } catch (const DocumentError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // At the lowered limit of 1000 both the writer and the reader accept. At 1001 the reader must
  // refuse with the writer's exact words.
  EXPECT_EQ(written(1000), "");
  EXPECT_EQ(read(1000), "");
  EXPECT_EQ(written(1001), L("它太大，不可能是 Vantry 项目。"));
  EXPECT_EQ(read(1001), written(1001));
}

TEST(DocumentJsonWriting, InvalidUtf8IsAnOrdinaryError) {
  Clip clip = minimalClip();
  // The bytes 0xFF and 0xFE cannot occur in valid UTF-8. The error must name the field rather than
  // fail inside the JSON library.
  clip.screenPath = std::string("/tmp/bad\xff\xfe/screen.mp4");
  try {
    encodeClip(clip);
    FAIL() << "invalid UTF-8 was written";
  } catch (const DocumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("screenPath"));
  }
}

TEST(DocumentJsonWriting, SlashesAndUnicodeInStringsRoundTrip) {
  Clip clip = minimalClip();
  // Quote, backslash, slash and tab all need escaping or may be escaped. The Chinese text checks
  // that multi-byte characters are written intact.
  clip.title = "把注意力，交给镜头 \"quoted\" \\ / \t";
  clip.screenPath = "/路径/with spaces/screen.mp4";
  expectSameClip(decodeClip(encodeClip(clip)), clip);
  json doc = json::parse(encodeClip(clip));
  std::string escaped = doc.dump();
  // A writer may escape the forward slash; readers take both forms.
  const std::string withEscapedSlash = R"({"id":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9",)"
                                       R"("title":"a\/b","duration":1,"samples":[],)"
                                       R"("isDemo":false,"width":1920,"height":1080})";
  // "\/" is the escaped form of "/". A document from a writer that escapes slashes must read the
  // same.
  EXPECT_EQ(decodeClip(withEscapedSlash).title, "a/b");
}

TEST(DocumentJsonReading, NullOptionalsReadAsAbsent) {
  json doc = validDocument();
  doc["screenPath"] = nullptr;
  doc["keptRanges"] = nullptr;
  // A null amount inside a nested array element and null settings fields are read as absent, just
  // like a null top-level key.
  doc["zoomEventsOverride"][1]["amount"] = nullptr;
  doc["savedSettings"]["cameraPosition"] = nullptr;
  doc["savedSettings"]["mirrorCamera"] = nullptr;
  const Clip clip = decodeClip(doc.dump());
  EXPECT_FALSE(clip.screenPath);
  EXPECT_FALSE(clip.keptRanges);
  EXPECT_FALSE((*clip.zoomEventsOverride)[1].amount);
  EXPECT_FALSE(clip.savedSettings->cameraPosition);
  EXPECT_FALSE(clip.savedSettings->mirrorCamera);
  // With mirrorCamera absent, the accessor still reports mirroring even though fullClip stored
  // false. A null does not keep the old false value.
  EXPECT_TRUE(clip.savedSettings->mirrorsCamera());
}

TEST(DocumentJsonReading, EmptyListsArePresentAndDifferFromMissingOnes) {
  json doc = validDocument();
  doc["zoomEventsOverride"] = json::array();
  doc["keptRanges"] = json::array();
  const Clip clip = decodeClip(doc.dump());
  ASSERT_TRUE(clip.zoomEventsOverride);
  EXPECT_TRUE(clip.zoomEventsOverride->empty());
  ASSERT_TRUE(clip.keptRanges);
  EXPECT_TRUE(clip.keptRanges->empty());
  // An empty list present in the tree survives a read and a rewrite as "[]", not as a missing key.
  EXPECT_THAT(encodeClip(clip), HasSubstr("\"zoomEventsOverride\":[]"));

  doc.erase("zoomEventsOverride");
  // Erasing the key, by contrast, yields nullopt, so missing and empty stay apart.
  EXPECT_FALSE(decodeClip(doc.dump()).zoomEventsOverride);
}

TEST(DocumentJsonReading, UuidsInAnyCaseButOnlyInTheirTextForm) {
  json doc = validDocument();
  doc["id"] = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
  EXPECT_EQ(decodeClip(doc.dump()).id, kClipID);
  // Malformed forms: no hyphens, one digit short, wrapped in braces, a non-hex digit, and the
  // wrong separator.
  for (const char* bad :
       {"0A1B2C3D4E5F4061827394A5B6C7D8E9", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E",
        "{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8EG",
        "0A1B2C3D_4E5F-4061-8273-94A5B6C7D8E9", ""}) {
    doc["id"] = bad;
    EXPECT_EQ(readError(doc), L("{0}格式不对。", L("其中的项目标识"))) << bad;
  }
}

// Each case puts a value of the wrong JSON type or form at one place. Any one of them, however
// deep, must refuse the whole document.
TEST(DocumentJsonReading, WrongTypesAnywhereFailTheWholeDocument) {
  struct Case {
    const char* pointer;
    json value;
  };
  // Among them are 1 for a bool, a fraction or a string where an integer is expected, 2^63 just
  // past int64, a corner name in the wrong case, and a point given as one element or as an object.
  const Case cases[] = {
      {"/samples/1/clicked", 1},
      {"/samples/0/time", "0"},
      {"/width", 1920.5},
      {"/width", "1920"},
      {"/height", 9223372036854775808ULL},
      {"/width", 1e19},
      {"/isDemo", 0},
      {"/duration", true},
      {"/title", 5},
      {"/savedSettings/corner", "middle"},
      {"/savedSettings/corner", "BottomRight"},
      {"/savedSettings/background", 0.5},
      {"/savedSettings/mirrorCamera", "yes"},
      {"/zoomEventsOverride/0/center", json::array({0.5})},
      {"/zoomEventsOverride/0/center", json::array({0.5, "0.5"})},
      {"/zoomEventsOverride/0/center", json::object({{"x", 0.5}, {"y", 0.5}})},
      {"/keptRanges/1/id", 7},
      {"/presenterEvents/0/fullScreen", nullptr},
      {"/samples", json::object()},
      {"/samples/0", json::array({0, 0, 0, false})},
      {"/savedSettings", json::array()},
  };
  for (const Case& c : cases) {
    json doc = validDocument();
    doc[json::json_pointer(c.pointer)] = c.value;
    EXPECT_FALSE(readError(doc).empty()) << c.pointer << " = " << c.value.dump();
  }
}

TEST(DocumentJsonReading, MissingRequiredKeysFailAlsoInsideNestedObjects) {
  for (const char* pointer : {"/id", "/title", "/duration", "/samples", "/isDemo", "/width",
                              "/height", "/savedSettings/background", "/savedSettings/zoomEnabled",
                              "/savedSettings/corner", "/samples/0/x", "/keptRanges/0/end",
                              "/zoomEventsOverride/1/center", "/presenterEvents/1/time"}) {
    json doc = validDocument();
    const json::json_pointer p(pointer);
    // Erases the last token of the pointer from its parent object, so nested required keys are
    // removed the same way top-level ones are.
    doc[p.parent_pointer()].erase(p.back());
    EXPECT_FALSE(readError(doc).empty()) << pointer;
  }
  json doc = validDocument();
  // A null in a required key is reported as missing, not as the wrong type.
  doc["title"] = nullptr;
  EXPECT_EQ(readError(doc), L("{0}缺失。", L("其中的标题")));
}

TEST(DocumentJsonReading, LenientWhereTheFormatAllows) {
  json doc = validDocument();
  // Unknown keys at the top, in a sample and in the settings are all ignored.
  doc["version"] = 3;
  doc["samples"][0]["pressure"] = 0.5;
  doc["savedSettings"]["theme"] = "dark";
  doc["duration"] = 12;   // integer form of a double
  // 1920.0 is accepted where an integer is expected because it has no fractional part, while
  // 1920.5 is refused by the wrong-types test.
  doc["width"] = 1920.0;  // whole number with a fraction part
  // A third element in a point is ignored; only the first two are read.
  doc["zoomEventsOverride"][0]["center"] = json::array({0.25, 0.75, 9});
  // Kept ranges are not checked for order or direction; they are read exactly as written.
  doc["keptRanges"][0]["start"] = 7;  // reversed and out of order: kept as it stands
  doc["keptRanges"][0]["end"] = -3;
  const Clip clip = decodeClip(doc.dump());
  EXPECT_EQ(clip.duration, 12);
  EXPECT_EQ(clip.width, 1920);
  EXPECT_EQ((*clip.keptRanges)[0].start, 7);
  EXPECT_EQ((*clip.keptRanges)[0].end, -3);
  EXPECT_EQ((*clip.zoomEventsOverride)[0].center, (Point{0.25, 0.75}));
}

TEST(DocumentJsonReading, HostileBytesFailWithADescription) {
  LanguageScope chinese(AppLanguage::chinese);
  const std::string damaged = L("它已损坏或不完整。");
  const std::string foreign = L("它不是 Vantry 项目。");
  const std::string valid = encodeClip(minimalClip());
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += text;
    return out;
  };
  struct Case {
    std::string bytes;
    std::string reason;  // the first line of the description
  };
  // Expected reasons: empty input, whitespace, truncated text, invalid UTF-8, a number overflowing
  // a double, and trailing bytes all count as damaged. Well-formed text that is not an object, or
  // an object without the document's keys, counts as a foreign file.
  const Case cases[] = {
      {"", damaged},
      {" \n", damaged},
      {"[]", foreign},
      {"null", foreign},
      {"\x89PNG\r\n\x1a\n", foreign},
      {R"({"name":"vantry","version":"1.0.0"})", foreign},
      {"{\"id\":", damaged},
      {std::string("{\"title\":\"\xff\"}"), damaged},
      {valid.substr(0, valid.size() / 2), damaged},
      {R"({"id":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9","title":"","duration":1e400,)"
       R"("samples":[],"isDemo":false,"width":1920,"height":1080})",
       damaged},
      {std::string(100000, '[') + std::string(100000, ']'), foreign},
      {valid + "{}", damaged},
      // A huge list is refused at its first wrong element, before it takes the memory.
      {R"({"keptRanges":[0)" + repeat(",0", 2'000'000) + "]}",
       L("{0}格式不对。", L("其中的片段列表"))},
  };
  for (const Case& c : cases) {
    try {
      decodeClip(c.bytes);
      ADD_FAILURE() << "accepted: " << c.bytes.substr(0, 40);
    } catch (const DocumentError& e) {
      // Nothing of the JSON library's own text: it quotes the bytes around the fault, cut
      // anywhere (inside a character, or in a path), in English.
      EXPECT_EQ(e.what(), c.reason) << c.bytes.substr(0, 40);
    }
  }
  // Keys the format does not list are passed over unread, however large.
  json doc = validDocument();
  doc["junk"] = json::array();
  // One million junk elements under a key the format does not list. Reading must still succeed.
  doc["junk"].get_ref<json::array_t&>().resize(1'000'000, json(0));
  EXPECT_NO_THROW(decodeClip(doc.dump()));
}

// What no recording can be is refused by name; times the editing operations clamp
// (negative, reversed) still read as they stand.
TEST(DocumentJsonReading, ValuesNoRecordingCanHoldAreRefusedByName) {
  LanguageScope chinese(AppLanguage::chinese);
  // These helpers build the expected message for a named part: one for a value out of range, one
  // for a path that is not a local file.
  auto range = [](const char* part) { return L("{0}超出范围。", L(part)); };
  auto local = [](const char* part) { return L("{0}不是本机上的文件。", L(part)); };
  struct Case {
    const char* pointer;
    json value;
    std::string reason;
  };
  const Case cases[] = {
      {"/duration", -1, range("其中的时长")},
      {"/duration", 400'000, range("其中的时长")},  // more than four days
      {"/width", 0, range("其中的画面尺寸")},
      {"/height", std::numeric_limits<std::int64_t>::min(), range("其中的画面尺寸")},
      {"/height", 1'000'000, range("其中的画面尺寸")},
      {"/cameraOffset", 1e300, range("其中的摄像头时间偏移")},
      {"/audioOffset", -1e7, range("其中的声音时间偏移")},
      {"/savedSettings/corner", "middle", range("其中保存的画面设置")},
      {"/samples/1/clicked", 1, L("{0}格式不对。", L("其中的鼠标轨迹"))},
      {"/cameraPath", "pipe:3", local("其中的摄像头视频")},
      {"/screenPath", "Recordings/a/screen.mp4", local("其中的录屏视频")},
      {"/screenPath", std::string("/tmp/a\0b", 8), local("其中的录屏视频")},
      {"/audioPath", "file:/tmp/a.m4a", local("其中的声音")},
  };
  for (const Case& c : cases) {
    json doc = validDocument();
    doc[json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(readError(doc), c.reason) << c.pointer << " = " << c.value.dump();
  }
  json doc = validDocument();
  // A colon and spaces inside an absolute path are allowed; only the forms above are refused.
  doc["screenPath"] = "/home/u/Demo: take 2/screen.mp4";
  doc["duration"] = 0;
  doc["cameraOffset"] = -3600;
  // Presenter event times carry no range check, so even -1e300 is read as it stands.
  doc["presenterEvents"][0]["time"] = -1e300;
  const Clip clip = decodeClip(doc.dump());
  EXPECT_EQ(clip.screenPath, "/home/u/Demo: take 2/screen.mp4");
  EXPECT_EQ((*clip.presenterEvents)[0].time, -1e300);
}

TEST(DocumentJsonReading, PointerTrackIsCheckedSampleBySample) {
  json doc = validDocument();
  // Extra keys inside a sample are skipped unread, even when their nested contents hold a "time"
  // of the wrong type.
  doc["samples"][1]["extra"] = json::parse(R"({"a":[1,{"time":"no"}],"b":null})");
  doc["samples"][1]["more"] = json::array({json::array(), json::object()});
  const Clip clip = decodeClip(doc.dump());
  ASSERT_EQ(clip.samples.size(), 2u);
  EXPECT_TRUE(clip.samples[1].clicked);
  EXPECT_EQ(clip.samples[1].x, 0.3);

  const std::string track = L("其中的鼠标轨迹");
  // Each spoiled sample is reported under the track's name, and failedAt gives the exact element
  // and key in bracket-and-dot form.
  doc["samples"][1]["time"] = nullptr;  // null counts as missing
  EXPECT_EQ(readError(doc), L("{0}不完整。", track));
  EXPECT_EQ(failedAt(doc), "samples[1].time");
  doc = validDocument();
  doc["samples"][1]["x"] = json::array({0.5});
  EXPECT_EQ(readError(doc), L("{0}格式不对。", track));
  EXPECT_EQ(failedAt(doc), "samples[1].x");
  doc = validDocument();
  doc["samples"][0] = 0.5;
  EXPECT_EQ(readError(doc), L("{0}格式不对。", track));
  EXPECT_EQ(failedAt(doc), "samples[0]");
  doc = validDocument();
  doc["samples"] = nullptr;
  EXPECT_EQ(readError(doc), L("{0}缺失。", track));
  EXPECT_EQ(failedAt(doc), "samples");

  // With a key given twice the later value is the one read, as for every other key.
  const std::string base = encodeClip(minimalClip());
  // The closing brace is replaced so a second "samples" key follows the first valid one. The
  // later, invalid value is the one read, so the document is refused.
  const std::string twiceBad = base.substr(0, base.size() - 1) + R"(,"samples":7})";
  EXPECT_THROW(decodeClip(twiceBad), DocumentError);
  const std::string twiceGood =
      base.substr(0, base.size() - 1) + R"(,"samples":[{"time":2,"x":0,"y":1,"clicked":false}]})";
  const Clip later = decodeClip(twiceGood);
  ASSERT_EQ(later.samples.size(), 1u);
  EXPECT_EQ(later.samples[0].time, 2);
  // A "samples" key inside another object is not the pointer track.
  json nested = validDocument();
  // A "samples" key inside the settings object is an unknown key there, so the real track still
  // has its two samples.
  nested["savedSettings"]["samples"] = json::array({1, 2});
  EXPECT_EQ(decodeClip(nested.dump()).samples.size(), 2u);
}

TEST(DocumentJsonReading, IntegersAtTheEdgesOfTheRange) {
  json doc = validDocument();
  // Both int64 extremes are accepted for the background, so it is stored in a 64-bit signed
  // integer without clamping.
  doc["savedSettings"]["background"] = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(decodeClip(doc.dump()).savedSettings->background,
            std::numeric_limits<std::int64_t>::max());
  doc["savedSettings"]["background"] = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(decodeClip(doc.dump()).savedSettings->background,
            std::numeric_limits<std::int64_t>::min());
  // One below the int64 minimum does not fit, and the width is refused.
  EXPECT_FALSE(readError(json::parse(R"({"id":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9",)"
                                     R"("title":"","duration":1,"samples":[],"isDemo":false,)"
                                     R"("width":-9223372036854775809,"height":1080})"))
                   .empty());
}

}  // namespace
}  // namespace vantry
