// The box layout of a fragmented MP4/MOV file as our writer leaves it while recording:
// "ftyp", a "moov" that announces fragments ("mvex"), then "moof" + "mdat" pairs. A full
// disk or a killed process cuts such a file anywhere, often inside the last fragment, and
// FFmpeg then refuses the whole file or the torn frame. Read as if it ended at its last
// whole frame (ff::openInput does), every whole frame before the cut reads again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace vantry {

// A big-endian field of a cut fragment's header as it reads once the file ends at the
// fragment's last whole sample.
struct HeaderPatch {
  uint64_t at = 0;  // where the field lies in the file
  int width = 4;    // bytes: 4, or 8 for a 64-bit box size
  uint64_t value = 0;
};

struct FragmentLayout {
  bool readable = false;  // the file could be opened and its header read
  // The system error number of a read of the file that failed: nothing is known of it then,
  // neither damage nor a tear.
  int error = 0;
  bool fragmented = false;  // a "moov" with "mvex" came before the first fragment
  // The walk stopped at a box header that no cut leaves (a name no box of a fragmented movie
  // has there among them), or at one that claims more than the file holds with a whole
  // fragment after it (a cut leaves nothing readable after it).
  bool damaged = false;
  uint64_t size = 0;  // bytes in the file
  // End of what reads whole: the last complete box (a fragment counts with its mdat), or in
  // a fragment cut inside its data, its last whole sample.
  uint64_t complete = 0;
  // For a fragment cut inside its data: the sample counts of its runs that lose samples, then
  // last its "mdat" size, as they read once the file ends at `complete`.
  std::vector<HeaderPatch> patches;
  // Only a file torn in its last box, with nothing readable after the tear, is cut: one
  // damaged further in keeps what follows the damage, for the reader to make of it what it
  // can.
  bool cut() const {
    return fragmented && !damaged && error == 0 && (complete < size || !patches.empty());
  }
};

// Walks the top-level boxes of the regular file open as `fd` (reads only the box headers,
// the "moov", and the "moof" of a fragment found cut or open-ended, by position: the
// descriptor's offset is left alone).
FragmentLayout fragmentLayout(int fd);
// The same for the file at `path`, opened without waiting (a pipe is not read); `error` is
// also set when it does not open.
FragmentLayout fragmentLayout(const std::string& path);

// Whether `name` names a file in a folder itself: not empty, not "." or "..", no "/".
bool isPlainFileName(const std::string& name);

// Lays `patches` over `bytes`, the `n` bytes of the file from `at` on.
void applyPatches(const std::vector<HeaderPatch>& patches, uint64_t at, unsigned char* bytes,
                  size_t n);

// When the file `name` (a plain name) in the folder open on `folder` is a fragmented movie
// whose tail is cut, makes it end at its last whole sample: the cut fragment's header made
// to say so, and the torn rest truncated. True when it was repaired. When it could not be
// looked at or repaired (an open, a read, a write or a sync that failed), false with
// `errnum` set to the system's error number: the file is then no worse than before. Any
// other file is left as it is, and so is a missing file, a link, a file of another user and
// one with a second name: false with `errnum` 0. It writes: it is for the recovery of a
// recording folder held locked (capture/recording_lock.h), never for reading.
bool repairCutMovie(int folder, const std::string& name, int* errnum = nullptr);

// Reads the packets of `kind` of `in` (from ff::openInput) in the file's order, giving `each`
// the start and end of each in seconds (a fragmented file's last one counts from its start)
// until it says to stop. The end of the file ends the reading, and so does data that reads
// as no packet once packets of `kind` were read: damage, before which the movie holds what
// was read. 0 then (also when the movie has no such track); else the FFmpeg error of a read
// of the file that failed, or of such data before any packet of `kind`, and what was given
// to `each` is not all the movie holds.
int readPackets(AVFormatContext* in, AVMediaType kind,
                const std::function<bool(double start, double end)>& each);

// True when `path` opens as a movie (read up to a cut in its last fragment) that holds at
// least one packet of `kind`: a file whose disk filled before its first fragment has its
// tracks but nothing in them, and would only fail to open later. False also when it does not
// open or cannot be read: `reason` (when given) is then set to why in words, and left as it
// is otherwise; `systemError` to the system's error number when a call on the file failed
// (an open or a read, not bytes that are no movie), left as it is otherwise.
bool movieHolds(const std::string& path, AVMediaType kind, std::string* reason = nullptr,
                int* systemError = nullptr);
// Where the packets of `kind` in `path` end, in seconds; none when it holds none, does not
// open or cannot be read (`reason` as for movieHolds).
std::optional<double> movieEnd(const std::string& path, AVMediaType kind,
                               std::string* reason = nullptr);

}  // namespace vantry
