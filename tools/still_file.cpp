#include "still_file.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <cerrno>
#include <string_view>

#include "localization/localization.h"
#include "localization/user_message.h"
#include "platform/durable_file.h"

namespace vantry::tool {

namespace {

std::string advice(int errnum) {
  if (errnum == ENOSPC || errnum == EDQUOT) return L("请释放一些磁盘空间。");
  return L("请选择其他文件，或确认它所在的文件夹可以写入。");
}

}  // namespace

std::string writeStill(const QImage& image, const std::string& path) {
  const std::string sentence = L("无法写入文件 {0}。", shownPath(path));
  // Encoded whole before anything is written: a PNG file that is opened in place and written
  // only as it is closed fails where no one looks, and leaves an empty file behind.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return withDetail(sentence, writer.errorString().toStdString());
  // Only a regular file is replaced: a rename over a device would put the picture in its
  // place. The rename looks again just before it happens.
  platform::Unchanged unchanged;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return systemFailure(sentence, EISDIR, advice(EISDIR), {});
    if (!S_ISREG(st.st_mode))
      return withReason(sentence,
                        joinSentences({L("它不是普通文件，而是管道或设备。"), advice(0)}));
    unchanged.stamp = platform::FileStamp::of(st);
  } else if (const int err = errno; err != ENOENT) {
    return systemFailure(sentence, err, advice(err), {});
  }
  bool inPlace = false;
  const std::string error = platform::writeFileAtomically(
      path, std::string_view(png.constData(), std::size_t(png.size())), nullptr, &unchanged,
      &inPlace);
  if (error.empty()) return {};
  const int errnum = systemErrorNumberOf(error);
  return systemFailure(inPlace ? writtenNotDurable(path) : sentence, errnum, advice(errnum), error);
}

}  // namespace vantry::tool
