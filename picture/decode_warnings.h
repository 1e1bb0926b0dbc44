#pragma once

#include <QByteArray>
#include <QStringList>

namespace quillora {

// Whether one of libjpeg's warnings means missing or undecodable data. Extraneous bytes before a
// marker (common in camera files whose pixels are intact) and a bad ICC marker leave the pixels whole.
[[nodiscard]] bool jpeg_warning_means_damage(const QString& message);

// Collects the messages that the image plugins log on this thread while it lives. Some plugins
// report damage only that way: Qt's JPEG reader fills a truncated file with grey, "succeeds" and
// logs libjpeg's "Premature end of JPEG file". Other threads' messages are not collected, so
// decodes running side by side never see each other's warnings.
class DecodeWarnings {
public:
    DecodeWarnings();
    ~DecodeWarnings();
    DecodeWarnings(const DecodeWarnings&) = delete;
    DecodeWarnings& operator=(const DecodeWarnings&) = delete;

    // A message of the plugin for `format` that says pixels are missing or wrong.
    [[nodiscard]] bool saw_damage(const QByteArray& format) const;
    [[nodiscard]] bool saw_allocation_refusal() const;
    [[nodiscard]] bool saw_out_of_memory() const;

    // Called from inside the plugins' C callbacks, which an exception must not cross: where the
    // message cannot be kept, memory ran short, and that is what is remembered.
    void record(const QString& message) noexcept;

private:
    QStringList messages_;
    bool memory_ran_short_ = false;
    DecodeWarnings* outer_ = nullptr;
};

} // namespace quillora
