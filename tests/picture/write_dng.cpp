// write_dng DIR: writes small DNG files made by the tests' own DNG fixture (upright, and turned
// by its EXIF orientation) to DIR, for the picture fuzz target's seeds (scripts/fuzz-corpus).

#include "support/dng_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_dng DIR\n");
        return 2;
    }
    // A gradient with a bright spot, as the other seeds have: small, but every channel varies.
    // LibRaw takes no sensor with a side under 22 pixels for a RAW, so a smaller seed would
    // never reach the developer.
    QImage picture(32, 24, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const bool spot = (x - 16) * (x - 16) + (y - 12) * (y - 12) <= 25;
            picture.setPixel(x, y, spot ? qRgb(255, 255, 255) : qRgb(255 - x * 7, y * 10, x * 7));
        }
    const QDir dir(QFile::decodeName(argv[1]));
    const struct {
        const char* name;
        int orientation;
    } files[] = { { "sensor.dng", 1 }, { "turned.dng", 6 } };
    for (const auto& [name, orientation] : files) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        const QByteArray bytes = quillora::fixture::make_dng(picture, orientation);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
