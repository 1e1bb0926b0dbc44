#pragma once

#include "base/result.h"

#include <QImage>
#include <QSize>

namespace quillora {

// The words every road uses when a picture's pixels cannot be had.
[[nodiscard]] Error not_enough_memory(QSize size);

// Qt returns a null picture instead of throwing when it cannot allocate one; these turn that
// into the error above, so no caller writes into a picture that does not exist.
[[nodiscard]] Result<QImage> new_picture(QSize size, QImage::Format format);
// The conversion goes a row at a time in our own parallel loop, never through Qt's thread pool.
[[nodiscard]] Result<QImage> converted_picture(const QImage& picture, QImage::Format format);

} // namespace quillora
