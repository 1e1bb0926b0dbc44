/*
 * Turns a short string into a number, appends a CRC and spreads both through a convolutional code;
 * decoding finds the likeliest path with a Viterbi search, checks the CRC and turns the number
 * back into text. The encoder starts from state 0 and returns to it through six zero bits, and the
 * decoder relies on both ends. The alphabet's order, the field widths and the polynomials all
 * shape the coded bits, so changing one stops earlier marks from decoding.
 */
#include "invisible/payload_code.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quillora {

namespace {

    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
    constexpr std::uint64_t kBase = kAlphabet.size(); // 65
    // There are about 324 trillion strings of 1 to 8 characters; 48 bits hold about 281 trillion
    // numbers, so 49 are needed.
    constexpr int kValueBits = 49;
    constexpr int kCrcBits = 24;
    constexpr int kMemory = 6;
    constexpr int kStates = 1 << kMemory;
    // Octal: the taps are 1011011 and 1111001 in binary. Both include the top bit, so a new bit
    // always affects both outputs.
    constexpr unsigned kPoly[2] = { 0133, 0171 };

    // Strings of length 1 to n, counted: the first number of length n + 1.
    std::uint64_t count_up_to(int n)
    {
        // n = 0 gives 0, the offset of one-character strings; n = 2 gives 65 + 4225 = 4290.
        std::uint64_t total = 0;
        std::uint64_t power = 1;
        for (int k = 1; k <= n; ++k) {
            power *= kBase;
            total += power;
        }
        return total;
    }

    // Bijective numbering: every string of 1 to 8 characters has its own number below 2^49.
    std::uint64_t payload_number(std::string_view payload)
    {
        // Requires text that passed validate_payload, since the result of find is used unchecked.
        // "A" is 0, "." is 64, "AA" is 65 and "BA" is 65 + 65 = 130; without the length offset "A"
        // and "AA" would collide.
        std::uint64_t digits = 0;
        for (const char c : payload)
            digits = digits * kBase + kAlphabet.find(c);
        return count_up_to(static_cast<int>(payload.size()) - 1) + digits;
    }

    std::optional<std::string> payload_of(std::uint64_t number)
    {
        // 49 bits can hold numbers beyond the last string; refusing them here also bounds the
        // length search below.
        if (number >= count_up_to(kMaxPayloadChars))
            return std::nullopt;
        int length = 1;
        while (number >= count_up_to(length))
            ++length;
        // For 130 the length is 2 and the remainder 65, whose base-65 digits 1 and 0 give "BA",
        // filled in from the last character.
        std::uint64_t digits = number - count_up_to(length - 1);
        std::string text(static_cast<std::size_t>(length), ' ');
        for (int i = length - 1; i >= 0; --i) {
            text[static_cast<std::size_t>(i)] = kAlphabet[digits % kBase];
            digits /= kBase;
        }
        return text;
    }

    // CRC-24 as OpenPGP defines it, over the number's bits, high bit first.
    std::uint32_t crc24(std::uint64_t number)
    {
        // The non-zero start gives number 0, the payload "A", a non-zero CRC, so an all-zero block
        // fails the check.
        std::uint32_t crc = 0xB704CE;
        for (int i = kValueBits - 1; i >= 0; --i) {
            const std::uint32_t bit = static_cast<std::uint32_t>(number >> i) & 1u;
            const bool top = ((crc >> 23) & 1u) != bit;
            crc = (crc << 1) & 0xFFFFFF;
            if (top)
                crc ^= 0x864CFB;
        }
        return crc;
    }

    std::array<std::uint8_t, kInfoBits> info_bits(std::uint64_t number)
    {
        // The value fills the first 49 places and the CRC the next 24, each high bit first;
        // decode_payload reads them back in this order.
        std::array<std::uint8_t, kInfoBits> bits {};
        const std::uint32_t crc = crc24(number);
        for (int i = 0; i < kValueBits; ++i)
            bits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((number >> (kValueBits - 1 - i)) & 1u);
        for (int i = 0; i < kCrcBits; ++i)
            bits[static_cast<std::size_t>(kValueBits + i)]
                = static_cast<std::uint8_t>((crc >> (kCrcBits - 1 - i)) & 1u);
        return bits;
    }

    // The two output bits for the register holding the new bit at the top and the last six below.
    std::array<std::uint8_t, 2> outputs(unsigned reg)
    {
        return { static_cast<std::uint8_t>(__builtin_parity(reg & kPoly[0])),
            static_cast<std::uint8_t>(__builtin_parity(reg & kPoly[1])) };
    }

} // namespace

Status validate_payload(std::string_view payload)
{
    if (payload.empty() || payload.size() > static_cast<std::size_t>(kMaxPayloadChars))
        return Error { "the invisible mark must be 1 to 8 characters long" };
    // Case matters, and a space or any byte of a non-ASCII character is refused.
    for (const char c : payload)
        if (kAlphabet.find(c) == std::string_view::npos)
            return Error { "the invisible mark may hold only A-Z, a-z, 0-9, '-', '_' and '.'" };
    return success();
}

CodedBits encode_payload(std::string_view payload)
{
    const auto bits = info_bits(payload_number(payload));
    CodedBits coded {};
    unsigned state = 0; // the last six bits, newest highest
    // The six extra steps feed zeros, which push the last information bit through the register and
    // bring the state back to 0.
    for (int step = 0; step < kInfoBits + kMemory; ++step) {
        const unsigned bit = step < kInfoBits ? bits[static_cast<std::size_t>(step)] : 0u;
        const auto out = outputs((bit << kMemory) | state);
        coded[static_cast<std::size_t>(2 * step)] = out[0];
        coded[static_cast<std::size_t>(2 * step + 1)] = out[1];
        // Drops the oldest bit: from state 0, a 1 makes the register 1000000 and the next state
        // 100000.
        state = ((bit << kMemory) | state) >> 1;
    }
    return coded;
}

std::optional<std::string> decode_payload(std::span<const double, kCodedBits> soft)
{
    // Minus infinity marks a state no path has reached; at the start that is every state but 0.
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    constexpr int kSteps = kInfoBits + kMemory;
    std::vector<double> metric(kStates, kNone);
    metric[0] = 0;
    // The bit that led to each state at each step, and the state it came from.
    std::vector<std::uint8_t> from_bit(static_cast<std::size_t>(kSteps * kStates));
    std::vector<std::uint8_t> from_state(static_cast<std::size_t>(kSteps * kStates));
    for (int step = 0; step < kSteps; ++step) {
        std::vector<double> next(kStates, kNone);
        const double s0 = soft[static_cast<std::size_t>(2 * step)];
        const double s1 = soft[static_cast<std::size_t>(2 * step + 1)];
        const unsigned bits = step < kInfoBits ? 2u : 1u; // the tail is zeros
        for (unsigned state = 0; state < kStates; ++state) {
            if (metric[state] == kNone)
                continue;
            for (unsigned bit = 0; bit < bits; ++bit) {
                const unsigned reg = (bit << kMemory) | state;
                const auto out = outputs(reg);
                // A positive soft value speaks for a 0 and a negative one for a 1. With 0.8 and
                // -0.3, outputs 0, 1 gain 1.1 while outputs 1, 1 lose 0.5.
                const double m = metric[state] + (out[0] ? -s0 : s0) + (out[1] ? -s1 : s1);
                const unsigned to = reg >> 1;
                // Two states differing in their lowest bit lead to the same next state, and the
                // better path survives. A tie keeps the lower state, so results are repeatable.
                if (m > next[to]) {
                    next[to] = m;
                    from_bit[static_cast<std::size_t>(step * kStates) + to] = static_cast<std::uint8_t>(bit);
                    from_state[static_cast<std::size_t>(step * kStates) + to] = static_cast<std::uint8_t>(state);
                }
            }
        }
        metric = std::move(next);
    }
    std::array<std::uint8_t, kInfoBits + kMemory> path {};
    // The zero tail leaves state 0 as the one reachable end, so the trace back starts there
    // without comparing metrics.
    unsigned state = 0;
    for (int step = kSteps - 1; step >= 0; --step) {
        path[static_cast<std::size_t>(step)] = from_bit[static_cast<std::size_t>(step * kStates) + state];
        state = from_state[static_cast<std::size_t>(step * kStates) + state];
    }
    std::uint64_t number = 0;
    for (int i = 0; i < kValueBits; ++i)
        number = (number << 1) | path[static_cast<std::size_t>(i)];
    std::uint32_t crc = 0;
    for (int i = 0; i < kCrcBits; ++i)
        crc = (crc << 1) | path[static_cast<std::size_t>(kValueBits + i)];
    // The search yields a path even from noise, so the CRC decides whether a payload was read;
    // random bits match about once in 16.8 million tries.
    if (crc != crc24(number))
        return std::nullopt;
    return payload_of(number);
}

} // namespace quillora
