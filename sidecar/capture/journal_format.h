// The layout of a recording journal (see capture/sample_journal.h), shared by its writer and its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumra::journal {

inline constexpr char kFileMagic[8] = {'L', 'U', 'M', 'R', 'A', 'J', 'N', 'L'};
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kFlagEchoCancel = 1;
inline constexpr uint32_t kFlagEnhancedEcho = 2;
inline constexpr std::size_t kFileHeaderBytes = 24;
inline constexpr uint32_t kRecordMagic = 0x4C504D53;  // "SMPL"
inline constexpr uint32_t kPauseMagic = 0x53554150;   // "PAUS"
inline constexpr uint32_t kResumeMagic = 0x4D534552;  // "RESM"
// A pause mark's value (seconds) beyond this is damage: no recording lasts a year.
inline constexpr double kMaxMarkSeconds = 366.0 * 24 * 3600;
inline constexpr std::size_t kRecordHeaderBytes = 32;
// Rates a capture stream can have; anything else is a damaged record.
inline constexpr double kMinRate = 1000.0;
inline constexpr double kMaxRate = 1000000.0;
// The lead lines up sources that started at most this far apart: a start offset beyond it is no set-up delay
// but a clock fault, so the capture session leaves such sources unaligned, and a reader takes a larger lead in
// a journal for damage. One constant for both, so a journal the session wrote always reads back.
inline constexpr double kMaxLeadSeconds = 60.0;

struct RecordHeader {
    uint32_t magic;
    uint8_t source;
    uint8_t zero[3];
    uint32_t lead;
    uint32_t count;
    double rate;
    uint32_t checksum;
    uint32_t reserved;
};
static_assert(sizeof(RecordHeader) == kRecordHeaderBytes);

inline bool isMark(const RecordHeader& h) {
    return h.magic == kPauseMagic || h.magic == kResumeMagic;
}

// FNV-1a over the header's source, lead, count and rate, then over the samples' 32-bit words, which may be
// given in pieces: checksumStart, then checksumAdd for each piece.
inline constexpr uint32_t kFnvPrime = 16777619u;

inline uint32_t fnv(uint32_t hash, uint32_t word) {
    return (hash ^ word) * kFnvPrime;
}

inline uint32_t checksumStart(const RecordHeader& h) {
    uint64_t rateBits;
    std::memcpy(&rateBits, &h.rate, sizeof rateBits);
    return fnv(fnv(fnv(fnv(fnv(2166136261u, h.source), h.lead), h.count), static_cast<uint32_t>(rateBits)),
               static_cast<uint32_t>(rateBits >> 32));
}

inline uint32_t checksumAdd(uint32_t hash, const void* samples, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(samples);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, sizeof word);
        hash = fnv(hash, word);
    }
    return hash;
}

inline uint32_t checksumOf(const RecordHeader& h, const void* samples) {
    return checksumAdd(checksumStart(h), samples, h.count);
}

}  // namespace lumra::journal
