// The longest recording and the largest project document: one pair of figures, the second
// derived from the first. The recorder stops by itself at the longest recording; the
// document of a recording that long, its pointer track sampled as often as the recorder
// samples and written in the longest form the writer gives, still fits the largest document.
// The reader and the writer refuse beyond them, so no recording (nor its recovery) gets a
// document that does not open, and an absurd file is refused before it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantry {

// Seconds.
inline constexpr double kLongestRecording = 24.0 * 3600;

// Pointer samples a second at most: the recorder samples on a 60 Hz grid and skips the
// ticks it missed rather than running them late.
inline constexpr double kMostPointerSamplesPerSecond = 60;

// The most bytes one sample takes in the document, as the writer writes it:
// {"time":…,"x":…,"y":…,"clicked":false}, and its comma, is 36 bytes around three numbers;
// a number the recorder makes (never negative) takes at most 23 characters, seventeen
// digits with a three-digit exponent ("1.2345678901234567e-100").
inline constexpr std::uintmax_t kLargestSampleBytes = 36 + 3 * 23;

// Values kept in the tree besides the pointer track (ranges, events, settings): enough for
// hundreds of thousands of edits, and few enough that a hostile array cannot exhaust memory.
inline constexpr std::size_t kMostTreeValues = 500'000;
// The most bytes one of them takes: a kept range of the longest numbers is 108 bytes for its
// four values, a zoom event 200 for eight.
inline constexpr std::uintmax_t kLargestTreeValueBytes = 32;
// The title, the paths of the movies and the settings.
inline constexpr std::uintmax_t kDocumentHeadBytes = std::uintmax_t{1} << 20;

// The most samples a pointer track holds: the reader and the writer refuse one more, however
// short its numbers are written.
inline constexpr std::uintmax_t kMostPointerSamples =
    static_cast<std::uintmax_t>(kLongestRecording * kMostPointerSamplesPerSecond) + 1;

// About 535 MiB.
inline constexpr std::uintmax_t kLargestDocument = kMostPointerSamples * kLargestSampleBytes +
                                                   kMostTreeValues * kLargestTreeValueBytes +
                                                   kDocumentHeadBytes;

}  // namespace vantry
