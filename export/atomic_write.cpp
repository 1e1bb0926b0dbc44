#include "export/encode.h"

#include <QSaveFile>

namespace quillora {

Status write_file_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: Qt's buffer hides a full disk (a short write with no error set, and on
    // this Qt a commit() that reports success over a truncated file). Every write here
    // reaches the system, and writing on after a short write makes the system say why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Error { file.errorString().toStdString() };
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 now = file.write(bytes.constData() + done, bytes.size() - done);
        if (now <= 0)
            break;
        done += now;
    }
    if (done != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const std::string reason = file.error() != QFileDevice::NoError
            ? file.errorString().toStdString()
            : std::string("the file could not be written completely");
        file.cancelWriting();
        (void)file.commit(); // discards the temporary file
        return Error { reason };
    }
    if (!file.commit())
        return Error { file.errorString().toStdString() };
    return success();
}

} // namespace quillora
