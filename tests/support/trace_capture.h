#pragma once

#include "base/trace.h"

#include <QString>
#include <QStringList>

namespace quillora::testing {

// Collects the trace lines written while it lives, in order.
class TraceCapture {
public:
    TraceCapture()
    {
        set_trace_sink([this](std::string_view line) {
            lines_.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        });
    }
    ~TraceCapture() { set_trace_sink({}); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    [[nodiscard]] QStringList lines() const { return lines_; }

    // The lines so far, then starts afresh.
    QStringList take()
    {
        QStringList result;
        result.swap(lines_);
        return result;
    }

private:
    QStringList lines_;
};

} // namespace quillora::testing
