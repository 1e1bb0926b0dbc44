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

    // Turns true once RAW files are decoded; until then they are companions of their JPEGs.
    constexpr bool kReadsRaw = false;

    constexpr std::array<std::string_view, 14> kPictureEndings
        = { "jpg", "jpeg", "jpe", "png", "gif", "tif", "tiff", "webp", "bmp", "dib", "ppm", "pgm", "pbm", "pnm" };
    constexpr std::array<std::string_view, 12> kCompanionEndings
        = { "xmp", "thm", "txt", "json", "xml", "pp3", "dop", "lrv", "md5", "sha1", "ini", "db" };
    constexpr std::array<std::string_view, 20> kRawEndings = { "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
        "raf", "orf", "rw2", "rwl", "pef", "dng", "srw", "x3f", "3fr", "iiq", "mrw", "erf" };

    bool among(std::string_view ending, auto list) { return std::find(list.begin(), list.end(), ending) != list.end(); }

} // namespace

FileKind file_kind_by_name(const std::filesystem::path& name)
{
    std::string ending = name.extension().string();
    if (ending.empty())
        return FileKind::Unknown;
    ending.erase(0, 1);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (among(ending, kPictureEndings) || (kReadsRaw && among(ending, kRawEndings)))
        return FileKind::Picture;
    if (among(ending, kCompanionEndings) || among(ending, kRawEndings))
        return FileKind::Companion;
    return FileKind::Unknown;
}

bool reads_picture_content(const QByteArray& head)
{
    if (looks_like_picture(head))
        return true;
    QByteArray data = head;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

} // namespace quillora
