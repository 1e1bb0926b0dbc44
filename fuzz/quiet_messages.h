#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace quillora::fuzzing {

// The decoders' complaints about damaged files are expected by the thousand; they would bury
// the fuzzer's own report. Only a fatal message is shown.
inline void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace quillora::fuzzing
