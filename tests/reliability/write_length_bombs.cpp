// write_length_bombs DIR: writes each length bomb of bad_files.h to DIR, for the fuzz seeds and
// the regression set (scripts/fuzz-corpus) and for measuring one by hand.

#include "reliability/bad_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_length_bombs DIR\n");
        return 2;
    }
    const QCoreApplication app(argc, argv); // finds Qt's image plug-ins
    const QDir dir(QFile::decodeName(argv[1]));
    for (const auto& bomb : quillora::testing::length_bombs()) {
        QFile file(dir.filePath(QString::fromLatin1(bomb.file)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bomb.bytes) != bomb.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
