/*
 * Gathers exiv2's log messages per thread and moves encoded bytes into and out of its images. The
 * log handler is shared by the whole process, but collector is thread-local and points at the
 * innermost live session. Each session restores the outer one when it ends, so nested sessions
 * must end in reverse order.
 */
#include "metadata/exiv2_session.h"

#include <mutex>

namespace quillora {

namespace {
    thread_local std::vector<std::string>* collector = nullptr;

    // Messages below warning level, or logged on a thread without a session, are dropped.
    void collect(int level, const char* message)
    {
        if (level < Exiv2::LogMsg::warn || collector == nullptr)
            return;
        std::string line(message);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            return;
        collector->push_back(std::move(line));
    }
} // namespace

Exiv2Session::Exiv2Session()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(std::string(kRecipeNamespace), "quillora");
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(collect);
    });
    outer_ = collector;
    collector = &collected_;
}

Exiv2Session::~Exiv2Session() { collector = outer_; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::unique_ptr<Exiv2::Image> open_in_memory(const QByteArray& bytes)
{
    auto image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(bytes.constData()), static_cast<long>(bytes.size()));
    if (image.get() == nullptr)
        throw Exiv2::Error(Exiv2::kerMemoryContainsUnknownImageType);
    // Ownership moves from exiv2's auto_ptr to the unique_ptr.
    return std::unique_ptr<Exiv2::Image>(image.release());
}
#pragma GCC diagnostic pop

QByteArray io_bytes(Exiv2::Image& image)
{
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0)
        throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, io.path(), "");
    const long size = io.size();
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    io.seek(0, Exiv2::BasicIo::beg);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), size);
    io.close();
    // The buffer started uninitialised, so a short read must throw rather than return it.
    if (read != size)
        throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    return out;
}

} // namespace quillora
