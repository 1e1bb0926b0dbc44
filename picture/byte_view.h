#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <cstdint>

namespace quillora {

// Bounds-checked reads of the fixed-size numbers that picture containers are made of. The
// caller asks has() first; a read outside the bytes is a programming error.
class ByteView {
public:
    explicit ByteView(QByteArrayView bytes, bool big_endian = true)
        : bytes_(bytes)
        , big_endian_(big_endian)
    {
    }

    [[nodiscard]] std::int64_t size() const { return bytes_.size(); }

    // Whether `count` bytes from `at` are all there; never overflows.
    [[nodiscard]] bool has(std::int64_t at, std::int64_t count) const
    {
        return at >= 0 && count >= 0 && at <= size() && count <= size() - at;
    }

    [[nodiscard]] std::uint8_t u8(std::int64_t at) const { return std::uint8_t(bytes_[qsizetype(at)]); }

    [[nodiscard]] std::uint16_t u16(std::int64_t at) const
    {
        const char* p = bytes_.data() + at;
        return big_endian_ ? qFromBigEndian<std::uint16_t>(p) : qFromLittleEndian<std::uint16_t>(p);
    }

    [[nodiscard]] std::uint32_t u32(std::int64_t at) const
    {
        const char* p = bytes_.data() + at;
        return big_endian_ ? qFromBigEndian<std::uint32_t>(p) : qFromLittleEndian<std::uint32_t>(p);
    }

    [[nodiscard]] bool matches(std::int64_t at, QByteArrayView text) const
    {
        return has(at, text.size()) && bytes_.sliced(qsizetype(at), text.size()) == text;
    }

    [[nodiscard]] QByteArrayView bytes() const { return bytes_; }

private:
    QByteArrayView bytes_;
    bool big_endian_;
};

} // namespace quillora
