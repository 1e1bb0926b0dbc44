#include "base/picture_memory.h"

#include "base/parallel.h"

#include <QColorSpace>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace quillora {

Error not_enough_memory(QSize size)
{
    if (!size.isValid())
        return Error { "there is not enough memory for this picture" };
    return Error { "there is not enough memory for a picture of " + std::to_string(size.width()) + " \u00d7 "
        + std::to_string(size.height()) + " pixels" };
}

void return_freed_buffers_to_system()
{
#if defined(__GLIBC__)
    // glibc's own start value, held: blocks go where they always went until the first large
    // free, and only the rise is stopped (the arenas' trim threshold stays at its start too).
    constexpr int kMappedFrom = 128 << 10;
    static const bool set = mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1;
    static_cast<void>(set);
#endif
}

Result<QImage> new_picture(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    if (picture.isNull())
        return not_enough_memory(size);
    return picture;
}

Result<QImage> new_picture_like(const QImage& picture, QImage::Format format)
{
    auto made = new_picture(picture.size(), format);
    if (!made)
        return made;
    made->setDotsPerMeterX(picture.dotsPerMeterX());
    made->setDotsPerMeterY(picture.dotsPerMeterY());
    made->setOffset(picture.offset());
    made->setColorSpace(picture.colorSpace());
    for (const QString& key : picture.textKeys())
        made->setText(key, picture.text(key));
    return made;
}

Result<QImage> converted_picture(const QImage& picture, QImage::Format format)
{
    if (picture.isNull() || picture.format() == format)
        return picture;
    try {
        auto made = new_picture_like(picture, format);
        if (!made)
            return made;
        QImage out = std::move(*made);
        // Qt converts a row at a time here, in our loop: its whole-picture conversion hands bands
        // to a pool whose threads, when they cannot start, leave the conversion waiting for good.
        const QList<QRgb> table = picture.colorTable();
        uchar* const bits = out.bits();
        const qsizetype stride = out.bytesPerLine();
        std::atomic<bool> failed { false };
        parallel_for(picture.height(), [&](int begin, int end) {
            for (int y = begin; y < end && !failed; ++y) {
                QImage line(picture.constScanLine(y), picture.width(), 1, picture.bytesPerLine(), picture.format());
                if (!table.isEmpty())
                    line.setColorTable(table);
                const QImage converted = line.convertToFormat(format);
                if (converted.isNull()) {
                    failed = true;
                    return;
                }
                std::memcpy(bits + y * stride, converted.constScanLine(0),
                    static_cast<std::size_t>(std::min(stride, converted.bytesPerLine())));
            }
        });
        if (failed)
            return not_enough_memory(picture.size());
        return out;
    } catch (const std::bad_alloc&) {
        return not_enough_memory(picture.size());
    }
}

} // namespace quillora
