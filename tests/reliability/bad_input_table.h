#pragma once

// The hostile inputs both roads must survive: the window's load and confirmation, and the
// batch tool. Each says what the user must be told about it.

#include "reliability/bad_files.h"
#include "support/dng_fixture.h"
#include "support/heif_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quillora::testing {

enum class BadKind {
    Bytes, // a file holding `bytes`
    Missing, // nothing at the path
    Folder, // a folder at the path
    Pipe, // a named pipe at the path: opening it for reading would block
    Huge, // a 3 GB file (sparse: no disk used) that is not a picture
};

struct BadInput {
    const char* row; // what the row proves
    const char* file; // its name
    BadKind kind = BadKind::Bytes;
    QByteArray bytes;
    const char* reason; // what the message must say
    QSize claimed; // a bomb's claimed size: refused from the header, without the memory
    const char* batch_reason = nullptr; // the batch tool checks the path itself and says it its own way
    bool length_bomb = false; // a small file declaring a length far past its end

    [[nodiscard]] bool bomb() const { return claimed.isValid(); }
    // Refused without the memory the file claims.
    [[nodiscard]] bool costs_little() const { return bomb() || length_bomb || kind == BadKind::Huge; }
};

inline QByteArray random_bytes(int size)
{
    QByteArray bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state >> 24);
    }
    return bytes;
}

inline std::vector<BadInput> bad_inputs()
{
    const QImage picture = noise(160, 120);
    fixture::HeifRequest heif;
    heif.pixels = picture;
    const QByteArray heic = fixture::make_heic(heif);
    heif.avif = true;
    const QByteArray avif = fixture::make_avif(heif);
    const auto half = [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); };
    const char* damaged = "the file is damaged or incomplete";
    const char* unknown = "it is not a picture format we know";
    const auto bomb = [](const char* row, const char* file, const QByteArray& bytes, QSize claimed) {
        return BadInput { row, file, BadKind::Bytes, bytes,
            "the picture is too large: %1 \u00d7 %2 pixels, more than the limit of 200 megapixels", claimed, nullptr };
    };
    std::vector<BadInput> inputs {
        { "not a picture", "notes.jpg", BadKind::Bytes, "Shoot on Saturday, 9 o'clock.\n", unknown, {}, nullptr },
        { "zero bytes", "empty.jpg", BadKind::Bytes, {}, "the file is empty", {}, nullptr },
        { "random bytes", "random.png", BadKind::Bytes, random_bytes(4096), unknown, {}, nullptr },
        { "a folder", "folder.jpg", BadKind::Folder, {}, "it is a folder, not a file", {}, nullptr },
        { "gone before decoding", "gone.jpg", BadKind::Missing, {}, "the file does not exist", {},
            "No such file or directory" },
        { "a named pipe", "pipe.jpg", BadKind::Pipe, {}, "it is not a regular file", {}, "not a regular file" },
        { "3 GB of nothing", "huge.jpg", BadKind::Huge, {}, "the file is too large: 3072 MB", {}, nullptr },
        { "truncated JPEG", "cut.jpg", BadKind::Bytes, half(encode(picture, "jpeg")), damaged, {}, nullptr },
        { "truncated PNG", "cut.png", BadKind::Bytes, half(encode(picture, "png")), damaged, {}, nullptr },
        { "truncated GIF", "cut.gif", BadKind::Bytes, gif_frames(40, 30, { 2, 0 }).left(60), damaged, {}, nullptr },
        { "truncated TIFF", "cut.tif", BadKind::Bytes, half(encode(picture, "tiff")), damaged, {}, nullptr },
        { "truncated WebP", "cut.webp", BadKind::Bytes, half(encode(picture, "webp")), damaged, {}, nullptr },
        { "truncated HEIC", "cut.heic", BadKind::Bytes, half(heic), damaged, {}, nullptr },
        { "truncated AVIF", "cut.avif", BadKind::Bytes, half(avif), damaged, {}, nullptr },
        { "truncated DNG", "cut.dng", BadKind::Bytes, half(fixture::make_dng(picture)), damaged, {}, nullptr },
        { "bit-flipped JPEG", "flipped.jpg", BadKind::Bytes, bit_flipped(encode(picture, "jpeg")), damaged, {},
            nullptr },
        bomb("PNG claiming 100000 x 100000", "bomb.png", png_claiming(100000, 100000, 8, 6), { 100000, 100000 }),
        bomb("JPEG claiming 65500 x 65500", "bomb.jpg", with_jpeg_size(encode(noise(16, 16), "jpeg"), 65500, 65500),
            { 65500, 65500 }),
        bomb("HEIC claiming 100000 x 100000", "bomb.heic", fixture::heif_claiming(heic, 100000, 100000),
            { 100000, 100000 }),
        bomb("GIF claiming 65535 x 65535", "bomb.gif", gif_claiming(65535, 65535), { 65535, 65535 }),
        bomb("TIFF claiming 100000 x 100000", "bomb.tif", tiff_claiming(100000, 100000), { 100000, 100000 }),
        bomb(
            "one-bit deflate bomb 40000 x 40000", "deflate-bomb.png", png_deflate_bomb(40000, 40000), { 40000, 40000 }),
    };
    for (const auto& bomb : length_bombs())
        inputs.push_back({ bomb.file, bomb.file, BadKind::Bytes, bomb.bytes, damaged, {}, nullptr, true });
    return inputs;
}

inline QString expected_reason(const BadInput& input, bool batch = false)
{
    QString reason = QString::fromUtf8(batch && input.batch_reason ? input.batch_reason : input.reason);
    return input.bomb() ? reason.arg(input.claimed.width()).arg(input.claimed.height()) : reason;
}

// Puts the input at dir/file; false if this system cannot make it.
inline bool make_bad_input(const QString& dir, const BadInput& input)
{
    const QString path = QDir(dir).filePath(QString::fromLatin1(input.file));
    switch (input.kind) {
    case BadKind::Bytes: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(input.bytes) == input.bytes.size();
    }
    case BadKind::Missing:
        return true;
    case BadKind::Folder:
        return QDir(dir).mkdir(QString::fromLatin1(input.file));
    case BadKind::Pipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case BadKind::Huge: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64(3) << 30);
    }
    }
    return false;
}

} // namespace quillora::testing
