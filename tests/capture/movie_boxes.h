// The boxes of a recorded fragmented movie, for the tests that damage one at exact bytes as a
// failing disk would: in place, the file's size and times left as they were.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/file_bytes.h"

namespace vantry::test {

struct BoxAt {
  uint64_t at = 0;      // where the box starts
  uint64_t header = 8;  // bytes of its size and type
  uint64_t size = 0;
  std::string type;
};

inline uint64_t bigEndian(const std::string& bytes, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = v << 8 | uint8_t(bytes[at + i]);
  return v;
}

inline void putBigEndian(std::string& bytes, uint64_t at, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8)
    bytes[at + i] = char(v & 0xff);
}

// The whole boxes in [from, to) of `bytes`.
inline std::vector<BoxAt> boxesIn(const std::string& bytes, uint64_t from, uint64_t to) {
  std::vector<BoxAt> found;
  for (uint64_t at = from; at + 8 <= to;) {
    BoxAt b{at, 8, bigEndian(bytes, at, 4), bytes.substr(at + 4, 4)};
    if (b.size == 1 && at + 16 <= to) {
      b.size = bigEndian(bytes, at + 8, 8);
      b.header = 16;
    }
    if (b.size < b.header || b.size > to - at) break;
    found.push_back(b);
    at += b.size;
  }
  return found;
}

inline std::vector<BoxAt> boxesIn(const std::string& bytes, const BoxAt& parent) {
  return boxesIn(bytes, parent.at + parent.header, parent.at + parent.size);
}

// The first box of `type` in a list, or none.
inline std::optional<BoxAt> boxOf(const std::vector<BoxAt>& boxes, const std::string& type) {
  for (const BoxAt& b : boxes)
    if (b.type == type) return b;
  return std::nullopt;
}

// The ticks a second of the first track's time (its mdhd); 0 when the movie has none.
inline uint64_t firstTrackTimescale(const std::string& bytes) {
  const auto moov = boxOf(boxesIn(bytes, 0, bytes.size()), "moov");
  const auto trak = moov ? boxOf(boxesIn(bytes, *moov), "trak") : std::nullopt;
  const auto mdia = trak ? boxOf(boxesIn(bytes, *trak), "mdia") : std::nullopt;
  const auto mdhd = mdia ? boxOf(boxesIn(bytes, *mdia), "mdhd") : std::nullopt;
  if (!mdhd) return 0;
  return bigEndian(bytes, mdhd->at + (bytes[mdhd->at + 8] ? 28 : 20), 4);
}

// Every top-level box of `type`, in order.
inline std::vector<BoxAt> topBoxes(const std::string& bytes, const std::string& type) {
  std::vector<BoxAt> found;
  for (const BoxAt& box : boxesIn(bytes, 0, bytes.size()))
    if (box.type == type) found.push_back(box);
  return found;
}

// Moves the decode time (tfdt) of `fragment`, a moof, `ticks` ahead, as a damaged or hostile
// movie may claim; false when the fragment holds no 64-bit decode time.
inline bool pushDecodeTimeAhead(std::string& bytes, const BoxAt& fragment, uint64_t ticks) {
  const auto traf = boxOf(boxesIn(bytes, fragment), "traf");
  const auto tfdt = traf ? boxOf(boxesIn(bytes, *traf), "tfdt") : std::nullopt;
  if (!tfdt || bytes[tfdt->at + 8] != 1) return false;
  const uint64_t at = tfdt->at + 12;
  putBigEndian(bytes, at, 8, bigEndian(bytes, at, 8) + ticks);
  return true;
}

// Makes the file hold `bytes` (written in place, cut to their size) and gives it back its
// times, as a damaged sector or a torn write changes nothing else.
inline void damageInPlace(const std::filesystem::path& file, const std::string& bytes) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(bytes.size()));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
}

}  // namespace vantry::test
