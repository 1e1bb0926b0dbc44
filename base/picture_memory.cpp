#include "base/picture_memory.h"

#include <string>

namespace quillora {

Error not_enough_memory(QSize size)
{
    if (!size.isValid())
        return Error { "there is not enough memory for this picture" };
    return Error { "there is not enough memory for a picture of " + std::to_string(size.width()) + " \u00d7 "
        + std::to_string(size.height()) + " pixels" };
}

Result<QImage> new_picture(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    if (picture.isNull())
        return not_enough_memory(size);
    return picture;
}

Result<QImage> converted_picture(const QImage& picture, QImage::Format format)
{
    QImage out = picture.convertToFormat(format);
    if (out.isNull() && !picture.isNull())
        return not_enough_memory(picture.size());
    return out;
}

} // namespace quillora
