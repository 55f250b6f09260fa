/*
 * Validates, repairs, checks and trims UTF-8 text, with all three public routines built on one
 * validator, `sequenceAt`. `lossyUtf8` copies each valid sequence and writes one U+FFFD for each
 * maximal invalid subpart. `isValidUtf8` stops at the first invalid sequence.
 * `trimUnicodeWhitespace` decodes code points forward from the start and backward from the end,
 * dropping those in the White_Space set. The backward scan steps over continuation bytes, so it
 * relies on the text being valid.
 */
#include "text_decode.h"

#include <optional>

namespace lumra::desktop {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xBF;

struct LeadByte {
    int continuations;        // bytes that must follow
    unsigned char secondLow;  // the second byte's range is narrower for some leads (overlongs, surrogates)
    unsigned char secondHigh;
};

// Maps a lead byte to the number of continuation bytes that follow it and the allowed range of the
// first of them. C0, C1, F5–FF and stray continuation bytes (80–BF) get nothing, because they can
// never start a well-formed sequence. For example, F4 allows only 80–8F as its second byte, which
// keeps code points at or below U+10FFFF.
std::optional<LeadByte> classifyLead(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return LeadByte{1, kContinuationLow, kContinuationHigh};
    if (b == 0xE0) return LeadByte{2, 0xA0, kContinuationHigh};
    if (b == 0xED) return LeadByte{2, kContinuationLow, 0x9F};
    // This test must come after the E0 and ED cases, because this range also contains them.
    if (b >= 0xE1 && b <= 0xEF) return LeadByte{2, kContinuationLow, kContinuationHigh};
    if (b == 0xF0) return LeadByte{3, 0x90, kContinuationHigh};
    if (b >= 0xF1 && b <= 0xF3) return LeadByte{3, kContinuationLow, kContinuationHigh};
    if (b == 0xF4) return LeadByte{3, kContinuationLow, 0x8F};
    return std::nullopt;
}

// Length of the valid sequence at `i`, or the negated length of the maximal invalid subpart to replace.
long sequenceAt(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < kContinuationLow) return 1;
    const auto lead = classifyLead(b);
    if (!lead) return -1;
    std::size_t j = i + 1;
    for (int k = 0; k < lead->continuations; ++k, ++j) {
        // Running off the end counts as invalid, and the bytes read so far, lead included, form
        // the subpart. For example, E2 82 at the end of the input returns −2, so one U+FFFD covers
        // both bytes.
        if (j >= bytes.size()) return -static_cast<long>(j - i);
        const auto c = static_cast<unsigned char>(bytes[j]);
        const unsigned char low = k == 0 ? lead->secondLow : kContinuationLow;
        const unsigned char high = k == 0 ? lead->secondHigh : kContinuationHigh;
        // A byte outside the range is not consumed, so it is left to start the next sequence. For
        // example, E0 80 returns −1 because 80 is below A0: the lead alone is replaced, and 80 is
        // then replaced on its own.
        if (c < low || c > high) return -static_cast<long>(j - i);
    }
    return static_cast<long>(j - i);
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

char32_t decodeAt(std::string_view text, std::size_t i, std::size_t length) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (length == 1) return b;
    // Keeps the lead's payload bits (mask 0x1F for length 2, 0x0F for 3, 0x07 for 4), and each
    // continuation byte then adds 6 bits. For example, E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C =
    // 0x20AC.
    char32_t c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return c;
}

// Start of the code point that ends just before `end` (text is valid UTF-8).
std::size_t previousStart(std::string_view text, std::size_t end) {
    // The caller keeps end > begin, so end is at least 1. The loop walks back over bytes of the
    // form 10xxxxxx until it reaches a lead byte or the first byte.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == kContinuationLow) --i;
    return i;
}

}  // namespace

std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    // Valid input comes out the same size, but each replacement writes three bytes, so invalid
    // input may grow past this reservation.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const long n = sequenceAt(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const long n = sequenceAt(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string trimUnicodeWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const long n = sequenceAt(text, begin);
        // Stops at the first invalid sequence as well as at the first non-space, so nothing from
        // there on is trimmed from the front.
        if (n <= 0 || !isWhiteSpace(decodeAt(text, begin, static_cast<std::size_t>(n)))) break;
        begin += static_cast<std::size_t>(n);
    }
    std::size_t end = text.size();
    // Bounded by `begin`, so text that is all white space yields an empty string instead of being
    // scanned a second time.
    while (end > begin) {
        const std::size_t start = previousStart(text, end);
        if (!isWhiteSpace(decodeAt(text, start, end - start))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace lumra::desktop
