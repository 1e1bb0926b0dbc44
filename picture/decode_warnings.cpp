#include "picture/decode_warnings.h"

#include "picture/library_messages.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

namespace quillora {

namespace {

    constexpr qlonglong kMaxEndPadding = 256;

    std::atomic<QtMessageHandler> previous_handler { nullptr };
    thread_local DecodeWarnings* active = nullptr;

    // Hands every message on to the handler that was there before; records it as well when a
    // decode on this thread is listening.
    void collecting_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (active != nullptr && type != QtFatalMsg)
            active->record(message);
        if (const QtMessageHandler previous = previous_handler.load())
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    // Installed at the first decode, not at start-up, so that it chains to whatever handler the
    // program or the test framework has set by then.
    void install_once()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            previous_handler.store(qInstallMessageHandler(collecting_handler));
            route_library_messages();
        });
    }

    bool any_contains(const QStringList& messages, const char* text)
    {
        for (const QString& message : messages)
            if (message.contains(QLatin1String(text), Qt::CaseInsensitive))
                return true;
        return false;
    }

} // namespace

bool jpeg_warning_means_damage(const QString& message)
{
    if (message.contains(QLatin1String("Premature end of JPEG file")))
        return true;
    if (!message.contains(QLatin1String("Corrupt JPEG data")))
        return false;
    // A few stray bytes before the end marker are a camera's padding; hundreds mean the
    // compressed data lost step (flipped bits) and the picture ended before its data did.
    const qsizetype stray = message.indexOf(QLatin1String(" extraneous bytes before marker 0xd9"));
    if (stray >= 0) {
        const qsizetype number = message.lastIndexOf(QLatin1Char(' '), stray - 1) + 1;
        return message.mid(number, stray - number).toLongLong() > kMaxEndPadding;
    }
    return !message.contains(QLatin1String("extraneous bytes")) && !message.contains(QLatin1String("bad ICC marker"));
}

DecodeWarnings::DecodeWarnings()
{
    install_once();
    outer_ = active;
    active = this;
}

DecodeWarnings::~DecodeWarnings() { active = outer_; }

bool DecodeWarnings::saw_damage(const QByteArray& format) const
{
    if (format == "jpeg" || format == "jpg") {
        for (const QString& message : messages_)
            if (jpeg_warning_means_damage(message))
                return true;
    }
    return false;
}

bool DecodeWarnings::saw_allocation_refusal() const { return any_contains(messages_, "allocation limit"); }

// Qt's words, and libjpeg's ("Insufficient memory (case 4)").
bool DecodeWarnings::saw_out_of_memory() const
{
    return memory_ran_short_ || any_contains(messages_, "out of memory")
        || any_contains(messages_, "insufficient memory");
}

void DecodeWarnings::record(const QString& message) noexcept
{
    try {
        messages_.append(message);
    } catch (const std::bad_alloc&) {
        memory_ran_short_ = true;
    }
}

} // namespace quillora
