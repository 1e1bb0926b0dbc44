#pragma once

#include <QProcess>
#include <QString>

#include <unistd.h>

// A tmpfs of a given size: a disk that fills up exactly where the test wants.
class SmallDisk {
public:
    SmallDisk(const QString& dir, qint64 bytes)
        : dir_(dir)
    {
        mounted_ = geteuid() == 0
            && QProcess::execute(QStringLiteral("mount"),
                   { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=%1,mode=0755").arg(bytes), QStringLiteral("quillora-test"), dir })
                == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            // Lazily: a file dialog's background thread may still be looking into it.
            QProcess::execute(QStringLiteral("umount"), { QStringLiteral("--lazy"), dir_ });
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    QString dir_;
    bool mounted_ = false;
};
