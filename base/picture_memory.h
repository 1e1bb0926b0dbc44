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
// A new picture of the same size, density, offset, colour space and text as `picture`, in
// `format`; its pixels are not set.
[[nodiscard]] Result<QImage> new_picture_like(const QImage& picture, QImage::Format format);
// The conversion goes a row at a time in our own parallel loop, never through Qt's thread pool.
[[nodiscard]] Result<QImage> converted_picture(const QImage& picture, QImage::Format format);

// Blocks above a fixed size are mapped on their own, so freeing one gives its pages back at
// once. glibc's threshold otherwise rises to the size of each large block freed, and a worker
// thread's next buffer of that size stays in its arena, resident for good: one per worker.
// Once per process, before the first parallel loop; a no-op without glibc.
void return_freed_buffers_to_system();

} // namespace quillora
