#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace quillora::testing {

// Every file below a folder (hidden ones too), relative to it, sorted.
inline QStringList files_below(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace quillora::testing
