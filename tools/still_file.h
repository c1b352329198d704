// The stills the commands write (thumbnail, frame): encoded first, then put in place whole,
// the way project documents are written.
#pragma once

#include <QImage>

#include <string>

namespace vantry::tool {

// Writes `image` as a PNG file at `path`. Empty on success; otherwise the message that names
// the file, says why and what to do. A file there is replaced only by a complete one, and
// only a regular file is replaced (a device or a pipe is refused, never written to or over).
std::string writeStill(const QImage& image, const std::string& path);

}  // namespace vantry::tool
