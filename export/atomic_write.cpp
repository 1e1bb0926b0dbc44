#include "export/encode.h"

#include <QSaveFile>

namespace quillora {

Status write_file_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error { file.errorString().toStdString() };
    // commit() alone is not enough: on this Qt a disk that fills during its final flush
    // still reports success and leaves a truncated file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        (void)file.commit(); // discards the temporary file
        return Error { reason };
    }
    if (!file.commit())
        return Error { file.errorString().toStdString() };
    return success();
}

} // namespace quillora
