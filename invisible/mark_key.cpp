/*
 * Hashes a secret to a digest, expands the digest into a shuffled tile layout, and combines that
 * layout with coded bits into +1/-1 values. Each stage depends on its input alone, so equal
 * secrets give equal layouts. The order of the random draws is part of the result: the whole
 * shuffle comes first, then one draw per element.
 */
#include "invisible/mark_key.h"

#include <QCryptographicHash>

#include <algorithm>
#include <numeric>
#include <random>

namespace quillora {

namespace {

    // Separates the uses of one secret, so the key is not the secret's plain hash.
    constexpr char kDomain[] = "quillora invisible mark key 1";
    constexpr char kPublicSecret[] = "quillora public invisible mark: anyone may read it";

    MarkKey digest_of(QByteArrayView secret)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArrayView(kDomain));
        hash.addData(secret);
        const QByteArray bytes = hash.result();
        MarkKey key;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), key.digest.size(), key.digest.begin());
        return key;
    }

} // namespace

Result<MarkKey> mark_key(QByteArrayView secret)
{
    // The limit counts bytes, not characters, and the secret is not hashed when it is too short.
    if (secret.size() < kMinKeyBytes)
        return Error { "the key must hold at least 16 bytes" };
    return digest_of(secret);
}

MarkKey public_mark_key() { return digest_of(QByteArrayView(kPublicSecret)); }

TileLayout tile_layout(const MarkKey& key)
{
    // seed_seq and mt19937_64 are defined exactly by the standard, so every build deals the same.
    std::array<std::uint32_t, 8> words {};
    // Packs four digest bytes per word, first byte highest, whatever the host's byte order: 12 34
    // 56 78 in hex becomes 0x12345678.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            words[i] = (words[i] << 8) | key.digest[4 * i + b];
    std::seed_seq seed(words.begin(), words.end());
    std::mt19937_64 random(seed);

    std::array<int, kTileElements> order {};
    std::iota(order.begin(), order.end(), 0);
    // The shuffle is written out because std::shuffle may use its draws differently in each
    // standard library.
    for (int i = kTileElements - 1; i > 0; --i)
        std::swap(order[static_cast<std::size_t>(i)], order[random() % static_cast<std::uint64_t>(i + 1)]);

    TileLayout layout;
    for (int i = 0; i < kTileElements; ++i) {
        const auto element = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
        layout.chip[element] = (random() >> 63) != 0 ? 1 : -1;
        // The first 128 shuffled positions are sync; position 128 then carries bit 0, 129 bit 1,
        // wrapping at kCodedBits, so copies per bit differ by at most one.
        layout.bit[element] = static_cast<std::int16_t>(i < kSyncElements ? -1 : (i - kSyncElements) % kCodedBits);
    }
    return layout;
}

std::array<float, kTileElements> tile_values(const TileLayout& layout, const CodedBits& coded)
{
    std::array<float, kTileElements> values {};
    for (std::size_t e = 0; e < values.size(); ++e) {
        const int bit = layout.bit[e];
        // The sign test comes first so that a sync element's -1 never indexes coded.
        const bool flip = bit >= 0 && coded[static_cast<std::size_t>(bit)] != 0;
        values[e] = static_cast<float>(flip ? -layout.chip[e] : layout.chip[e]);
    }
    return values;
}

} // namespace quillora
