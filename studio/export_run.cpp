/*
 * Runs a batch export on a worker thread and reports it as signals on the object's own thread. The
 * batch writes its report and its errors to two in-memory streams; each report line is queued to
 * report_line(), which counts the result and emits progressed. When the batch returns, ended() is
 * queued behind the lines, completes the summary and emits finished. The counts and the summary
 * are touched only on the object's thread, while stop_ is shared with the worker.
 */
#include "studio/export_run.h"

#include "cli/batch.h"
#include "cli/progress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <cstdio>
#include <functional>

namespace quillora {

namespace {

    // A write-only stream that hands each complete line to a function (glibc's fopencookie).
    class LineStream {
    public:
        explicit LineStream(std::function<void(const std::string&)> on_line)
            : on_line_(std::move(on_line))
        {
            // The null close hook means fclose has nothing more to do than flush and free the
            // stream.
            const cookie_io_functions_t functions {
                .read = nullptr, .write = &LineStream::write, .seek = nullptr, .close = nullptr
            };
            stream_ = fopencookie(this, "w", functions);
        }
        // The stream holds this object's address as its cookie, so a copy or move would leave it
        // pointing at the wrong object.
        LineStream(const LineStream&) = delete;
        LineStream& operator=(const LineStream&) = delete;
        ~LineStream()
        {
            // Closing comes first because it flushes stdio's buffer through write(), which may
            // still add to pending_. What is left after that is a last line without a newline.
            if (stream_)
                std::fclose(stream_);
            if (!pending_.empty())
                on_line_(pending_);
        }
        [[nodiscard]] std::FILE* stream() const { return stream_; }

    private:
        // Chunks arrive as stdio flushes them, not line by line: "ab\ncd" and then "e\n" yield
        // "ab" and "cde".
        static ssize_t write(void* cookie, const char* data, size_t size)
        {
            auto* self = static_cast<LineStream*>(cookie);
            for (size_t i = 0; i < size; ++i) {
                if (data[i] == '\n') {
                    self->on_line_(self->pending_);
                    self->pending_.clear();
                } else {
                    self->pending_ += data[i];
                }
            }
            // Reports the whole chunk as taken; a smaller count would be a write error to stdio.
            return static_cast<ssize_t>(size);
        }

        std::function<void(const std::string&)> on_line_;
        std::string pending_;
        std::FILE* stream_ = nullptr;
    };

} // namespace

ExportRun::ExportRun(std::string installed_assets, QObject* parent)
    : QObject(parent)
    , installed_assets_(std::move(installed_assets))
{
    qRegisterMetaType<ExportSummary>();
}

// Waits for the batch to return, which may take as long as the pictures under way. Calls still
// queued for this object are dropped by Qt.
ExportRun::~ExportRun()
{
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

bool ExportRun::start(const BatchOptions& given, int total)
{
    if (running())
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (worker_.joinable())
        worker_.join();
    BatchOptions options = given;
    options.run.report = std::string(kStandardStream); // the report is how the run is followed
    options.run.quiet = true;
    // Cleared before the thread exists, as an earlier cancel leaves it set and would stop the new
    // run at once.
    stop_ = false;
    ended_ = false;
    total_ = total;
    done_ = 0;
    summary_ = {};
    start_ = std::chrono::steady_clock::now();
    // The options are captured by value, since the caller's reference may be gone while the thread
    // runs.
    worker_ = std::thread([this, options, installed = installed_assets_] {
        std::string messages;
        int status = 2;
        {
            LineStream report([this](const std::string& line) {
                QMetaObject::invokeMethod(
                    this, [this, line] { report_line(line); }, Qt::QueuedConnection);
            });
            LineStream errors([&messages](const std::string& line) { messages += line + '\n'; });
            BatchEnvironment environment;
            environment.out = report.stream();
            environment.err = errors.stream();
            environment.installed_assets = installed;
            environment.stop = &stop_;
            environment.stop_signal = &stop_signal_;
            status = run_batch(options, environment);
        }
        QMetaObject::invokeMethod(
            this, [this, status, messages] { ended(status, messages); }, Qt::QueuedConnection);
    });
    return true;
}

// Only raises the flag and returns at once; the end of the run still arrives through ended().
void ExportRun::cancel() { stop_ = true; }

void ExportRun::report_line(const std::string& line)
{
    // A line that is not a JSON object gives an empty record and is passed over, as is the closing
    // summary, since the counts are kept here.
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (record.isEmpty() || record.value(QStringLiteral("summary")).toBool())
        return;
    const QString status = record.value(QStringLiteral("status")).toString();
    // Files set aside before the run (sidecars) have no output and are no picture of the list.
    if (record.value(QStringLiteral("output")).isNull() && status == QStringLiteral("skipped"))
        return;
    const ExportedFile file { record.value(QStringLiteral("input")).toString(),
        record.value(QStringLiteral("output")).toString(), status, record.value(QStringLiteral("reason")).toString() };
    if (status == QStringLiteral("written"))
        ++summary_.written;
    else if (status == QStringLiteral("skipped"))
        ++summary_.skipped;
    else {
        // Any status other than the two above counts as a failure, with its reason kept for the
        // list.
        ++summary_.failed;
        summary_.failures.push_back(file);
    }
    ++done_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    emit progressed(done_, total_, QString::fromStdString(progress_line(done_, total_, seconds)));
}

void ExportRun::ended(int status, const std::string& messages)
{
    // Queuing this call was the thread's last act, so the join hardly waits.
    worker_.join();
    ended_ = true;
    summary_.exit_status = status;
    summary_.cancelled = status == 130;
    // done_ counts written, skipped and failed alike: 6 lines of 10 pictures leave 4 not started.
    // The floor of 0 covers more lines than pictures.
    summary_.not_started = std::max(0, total_ - done_);
    summary_.message = QString::fromStdString(messages).trimmed();
    emit finished(summary_);
}

} // namespace quillora
