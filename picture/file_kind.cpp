/*
 * Sorts file names into pictures, companions and unknown by their ending, and tests content
 * separately from the first bytes. The name tests share lower_ending and the tables below, whose
 * entries must therefore be lower case and without a dot. The content test never looks at a name.
 */
#include "picture/file_kind.h"

#include "picture/completeness.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace quillora {

namespace {

    constexpr std::array<std::string_view, 18> kPictureEndings = { "jpg", "jpeg", "jpe", "png", "gif", "tif", "tiff",
        "webp", "bmp", "dib", "ppm", "pgm", "pbm", "pnm", "heic", "heif", "hif", "avif" };
    constexpr std::array<std::string_view, 12> kCompanionEndings
        = { "xmp", "thm", "txt", "json", "xml", "pp3", "dop", "lrv", "md5", "sha1", "ini", "db" };
    constexpr std::array<std::string_view, 20> kRawEndings = { "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
        "raf", "orf", "rw2", "rwl", "pef", "dng", "srw", "x3f", "3fr", "iiq", "mrw", "erf" };

    bool among(std::string_view ending, auto list) { return std::find(list.begin(), list.end(), ending) != list.end(); }

    // The ending without its dot: "IMG_1.JPG" gives "jpg", while a name without an extension, or
    // just ".jpg", gives an empty string.
    std::string lower_ending(const std::filesystem::path& name)
    {
        std::string ending = name.extension().string();
        if (!ending.empty())
            ending.erase(0, 1);
        // Taken as unsigned char because tolower is undefined for the negative values a plain char
        // can have.
        std::transform(
            ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return ending;
    }

} // namespace

bool raw_by_name(const std::filesystem::path& name) { return among(lower_ending(name), kRawEndings); }

bool jpeg_by_name(const std::filesystem::path& name)
{
    const std::string ending = lower_ending(name);
    return ending == "jpg" || ending == "jpeg";
}

FileKind file_kind_by_name(const std::filesystem::path& name)
{
    const std::string ending = lower_ending(name);
    if (ending.empty())
        return FileKind::Unknown;
    if (among(ending, kPictureEndings) || among(ending, kRawEndings))
        return FileKind::Picture;
    if (among(ending, kCompanionEndings))
        return FileKind::Companion;
    return FileKind::Unknown;
}

bool reads_picture_content(const QByteArray& head)
{
    if (looks_like_picture(head))
        return true;
    // QBuffer wants a non-const array; this copy shares the bytes and must outlive the buffer.
    QByteArray data = head;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

} // namespace quillora
