#pragma once

#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Folders an unprivileged user may not write into, files it may not replace, a folder where
// a file is expected and a folder that does not exist; each with an earlier save in place.
inline const QByteArray kEarlierSave = QByteArray("earlier save, must survive ").repeated(300);

inline bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool build_refusing_tree(const QString& root)
{
    QDir dir(root);
    bool ok = make_reachable(root);
    // The file itself may be written; only the folder refuses new names (QSaveFile's temporary).
    ok = ok && dir.mkdir("locked") && write_bytes(dir.filePath("locked/photo.jpg"), kEarlierSave)
        && QFile::setPermissions(dir.filePath("locked/photo.jpg"), QFileDevice::Permissions(0x6666));
    ok = ok
        && QFile::setPermissions(dir.filePath("locked"),
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::ExeOther);
    ok = ok && dir.mkdir("open") && write_bytes(dir.filePath("open/photo.jpg"), kEarlierSave);
    ok = ok
        && QFile::setPermissions(dir.filePath("open"),
            QFileDevice::Permissions(0x7777)); // everyone may create files here
    ok = ok
        && QFile::setPermissions(
            dir.filePath("open/photo.jpg"), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ok = ok && dir.mkdir("folder.jpg") && write_bytes(dir.filePath("folder.jpg/inside.txt"), kEarlierSave)
        && QFile::setPermissions(dir.filePath("folder.jpg"), QFileDevice::Permissions(0x7777));
    return ok;
}

// Names in a folder, hidden ones included: a temporary file left behind shows here.
inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
