/*
 * Keeps the pointer track of a running recording on disk and reads it back after a crash. The
 * writer opens the journal with one JSON header line; add() encodes each sample as a fixed-size
 * record carrying its own checksum into pending_, and write() appends the pending bytes in one go.
 * Beside the journal it keeps a preallocated reserve file that grows with the bytes written.
 * releaseDocumentReserve() frees that space and holdDocumentReserve() takes it back. The reader
 * parses the header, takes records up to the first one that fails its check, and marks any rest as
 * torn.
 */
#include "capture/pointer_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/screen_source.h"

namespace vantry {

namespace {

// The reader refuses a header whose format differs.
constexpr int kFormat = 1;
constexpr uint32_t kTag = 0x56500000;  // "VP" in the high half of the flags
constexpr uint32_t kTagMask = 0xffff0000;
// Lowest flag bit: the left button was pressed.
constexpr uint32_t kClicked = 1;

// Covers a record's first 20 bytes, so a record cut short or partly overwritten fails the reader's
// check.
uint32_t checksum(const unsigned char* bytes, size_t count) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < count; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

// write() may take fewer bytes than asked, so this loops; EINTR retries, and any other error stops
// with its text in `error`, leaving the bytes already written in the file.
bool writeAll(int fd, const unsigned char* data, size_t size, std::string& error) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    done += size_t(w);
  }
  return true;
}

// A sample takes 24 bytes here and up to about 80 in each of the two documents written
// right after the stop ("project.json" and the first edit file); the rest is their fixed
// parts and "capture-timing.json".
constexpr int64_t kReserveFactor = 8;
// wanted = 64 KiB + 8 × journal bytes: a 120-byte header and 600 samples (14,400 bytes) give
// 65,536 + 116,160 = 181,696, and the file is allocated to 247,232.
constexpr int64_t kReserveBase = 64 * 1024;
// The slack means fallocate runs again only once written_ has grown by more than 8 KiB (step / 8),
// about 341 records, not at every write.
constexpr int64_t kReserveStep = 64 * 1024;

// Absent or non-finite offsets and start times are left out; the newline ends the header for the
// reader.
std::string headerLine(const JournalHeader& h) {
  nlohmann::json j = {
      {"format", kFormat}, {"width", h.width}, {"height", h.height}, {"startClock", h.startClock}};
  if (h.cameraFile) j["cameraFile"] = *h.cameraFile;
  if (h.audioFile) j["audioFile"] = *h.audioFile;
  if (h.cameraOffset && std::isfinite(*h.cameraOffset)) j["cameraOffset"] = *h.cameraOffset;
  if (h.audioOffset && std::isfinite(*h.audioOffset)) j["audioOffset"] = *h.audioOffset;
  if (h.startTime && std::isfinite(*h.startTime)) j["startTime"] = *h.startTime;
  return j.dump() + "\n";
}

}  // namespace

PointerJournalWriter::~PointerJournalWriter() {
  close();
}

bool PointerJournalWriter::open(const std::string& path, JournalHeader header) {
  close();
  // Wall-clock instant of time 0: with wall 1000.0, host now 50.0 and startClock 48.5, startTime
  // is 998.5.
  if (!header.startTime) {
    const double wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    header.startTime = wall - (platform::hostTime() - header.startClock);
  }
  // O_TRUNC discards an older journal at this path; O_APPEND sends every write to the end.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  const std::string line = headerLine(header);
  if (!writeAll(fd_, reinterpret_cast<const unsigned char*>(line.data()), line.size(), error_)) {
    close();
    return false;
  }
  // The header counts toward written_, and so toward the reserve size.
  written_ = int64_t(line.size());
  reservePath_ = (std::filesystem::path(path).parent_path() / kDocumentReserveName).string();
  // If the reserve cannot be opened, reserveFd_ stays negative, growReserve() does nothing, and
  // open() still succeeds.
  reserveFd_ = ::open(reservePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  growReserve();
  return true;
}

void PointerJournalWriter::growReserve() {
  if (reserveFd_ < 0) return;
  const int64_t wanted = kReserveBase + kReserveFactor * written_;
  // Nothing to do while the allocation already covers wanted.
  if (wanted <= reserved_) return;
  // A full disk keeps what was reserved so far.
  if (::posix_fallocate(reserveFd_, 0, off_t(wanted + kReserveStep)) == 0)
    reserved_ = wanted + kReserveStep;
}

void PointerJournalWriter::add(const PointerSample& s) {
  if (fd_ < 0) return;
  // Layout: time as an 8-byte double, x and y as 4-byte floats, the flags, then the checksum, all
  // in host byte order.
  unsigned char r[kRecordSize];
  const double t = s.time;
  const float x = float(s.x);
  const float y = float(s.y);
  // The reader rejects a record whose flags lack the tag in the high half.
  const uint32_t flags = kTag | (s.clicked ? kClicked : 0);
  std::memcpy(r, &t, 8);
  std::memcpy(r + 8, &x, 4);
  std::memcpy(r + 12, &y, 4);
  std::memcpy(r + 16, &flags, 4);
  const uint32_t sum = checksum(r, 20);
  std::memcpy(r + 20, &sum, 4);
  // Records stay in memory until write(); before open() or after a failed write, add() does
  // nothing.
  pending_.insert(pending_.end(), r, r + kRecordSize);
}

bool PointerJournalWriter::write() {
  if (fd_ < 0) return false;
  if (pending_.empty()) return true;
  const bool ok = writeAll(fd_, pending_.data(), pending_.size(), error_);
  if (ok) written_ += int64_t(pending_.size());
  // The batch is dropped whether or not it was written.
  pending_.clear();
  if (!ok) {
    // The reserve stays until close(): the document still needs it.
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // The reserve grows only after a successful write.
  growReserve();
  return true;
}

// The journal file stays; the result is the errno of a failed unlink of the reserve, 0 when it was
// already gone.
int PointerJournalWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  int err = 0;
  if (reserveFd_ >= 0) {
    ::close(reserveFd_);
    if (::unlink(reservePath_.c_str()) != 0 && errno != ENOENT) err = errno;
  }
  reserveFd_ = -1;
  reserved_ = 0;
  return err;
}

// `folder` is a directory descriptor. Returns the size the reserve held, so the caller can take
// the same amount back with holdDocumentReserve(). A symlink or non-regular entry is unlinked but
// counts as 0.
int64_t releaseDocumentReserve(int folder, int* errnum) {
  if (errnum) *errnum = 0;
  struct stat st {};
  const bool held =
      ::fstatat(folder, kDocumentReserveName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if (::unlinkat(folder, kDocumentReserveName, 0) != 0) {
    if (errnum && errno != ENOENT) *errnum = errno;
    return 0;
  }
  return held ? int64_t(st.st_size) : 0;
}

// O_EXCL and O_NOFOLLOW make it give up when the name already exists; every failure is silent.
void holdDocumentReserve(int folder, int64_t bytes) {
  if (bytes <= 0) return;
  const int fd = ::openat(folder, kDocumentReserveName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::posix_fallocate(fd, 0, off_t(bytes));
  ::close(fd);
}

std::optional<JournalContents> readPointerJournal(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  auto contents = readPointerJournal(fd, error);
  ::close(fd);
  return contents;
}

std::optional<JournalContents> readPointerJournal(int fd, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<JournalContents> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::string bytes;
  char buffer[65536];
  // pread from offset 0 reads the whole file whatever the descriptor's current offset is.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
    at += n;
  }
  const size_t newline = bytes.find('\n');
  // Without a newline the header was cut short and no record can be located.
  if (newline == std::string::npos) return fail("incomplete header");

  JournalContents out;
  try {
    const auto j = nlohmann::json::parse(bytes.substr(0, newline));
    // at() throws on a missing key, which the catch turns into the error text.
    if (j.at("format").get<int>() != kFormat) return fail("unknown format");
    out.header.width = j.at("width").get<int64_t>();
    out.header.height = j.at("height").get<int64_t>();
    out.header.startClock = j.at("startClock").get<double>();
    if (j.contains("cameraFile")) out.header.cameraFile = j["cameraFile"].get<std::string>();
    if (j.contains("audioFile")) out.header.audioFile = j["audioFile"].get<std::string>();
    if (j.contains("cameraOffset")) out.header.cameraOffset = j["cameraOffset"].get<double>();
    if (j.contains("audioOffset")) out.header.audioOffset = j["audioOffset"].get<double>();
    if (j.contains("startTime")) out.header.startTime = j["startTime"].get<double>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + newline + 1;
  size_t left = bytes.size() - newline - 1;
  constexpr size_t n = PointerJournalWriter::kRecordSize;
  out.samples.reserve(left / n);
  for (; left >= n; p += n, left -= n) {
    uint32_t flags = 0, sum = 0;
    double t = 0;
    float x = 0, y = 0;
    std::memcpy(&t, p, 8);
    std::memcpy(&x, p + 8, 4);
    std::memcpy(&y, p + 12, 4);
    std::memcpy(&flags, p + 16, 4);
    std::memcpy(&sum, p + 20, 4);
    // Reading stops at the first bad record; later records are dropped even when valid.
    if (sum != checksum(p, 20) || (flags & kTagMask) != kTag || !std::isfinite(t)) break;
    out.samples.push_back(PointerSample{t, double(x), double(y), (flags & kClicked) != 0});
  }
  // Bytes remain after the last accepted record when the file ends inside a record or a record
  // failed its check.
  out.torn = left > 0;
  return out;
}

}  // namespace vantry
