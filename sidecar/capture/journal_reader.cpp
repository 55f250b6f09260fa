#include "capture/journal_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capture/journal_format.h"
#include "core/file_reader.h"
#include "core/format.h"

namespace lumra {

namespace {

using namespace journal;

// A track position is noted every this many samples, so that a read anywhere walks at most this far.
constexpr int64_t kCheckpointStep = int64_t{1} << 16;
// A reader lets go of the file's pages it has passed every this many bytes.
constexpr uint64_t kReleaseStep = uint64_t{16} << 20;

// A damaged stretch [begin, end) of the file and the silence that stands for it in each track.
struct Gap {
    uint64_t begin;
    uint64_t end;
    int64_t silence[2];
};

// Where a walk over the file may start: the record at `offset` holds the track's samples from `position`
// (counted after the lead), and `gap` is the first damaged stretch after it.
struct Checkpoint {
    int64_t position;
    uint64_t offset;
    std::size_t gap;
};

struct TrackIndex {
    int64_t lead = 0;      // silence before the first record
    int64_t length = 0;    // samples after the lead: records and silence for damage
    double rate = 0;       // of the latest record
    bool started = false;  // anything (a record or silence for damage) is in the track
    std::vector<Checkpoint> checkpoints;
};

struct JournalIndex {
    std::shared_ptr<const FileMapping> file;
    uint64_t end = 0;  // the good records end here
    std::vector<Gap> gaps;
    TrackIndex tracks[2];
};

// Reads the mapped file's records, checking them.
class RecordReader {
  public:
    explicit RecordReader(std::shared_ptr<const FileMapping> file) : file_(std::move(file)) {}

    // The 32 bytes at `offset` as a header, unchecked.
    std::optional<RecordHeader> headerAt(uint64_t offset) {
        const unsigned char* p = file_->at(offset, kRecordHeaderBytes);
        if (!p) return std::nullopt;
        RecordHeader h;
        std::memcpy(&h, p, sizeof h);
        return h;
    }

    // Whether a header's fields, its magic aside, are those of a mark, or of samples that lie within the
    // file.
    static bool markShape(const RecordHeader& h) {
        return h.source == 0 && h.lead == 0 && h.count == 0 && h.rate >= 0 && h.rate <= kMaxMarkSeconds;
    }
    static bool fieldsShape(const RecordHeader& h) {
        return h.source <= 1 && h.rate >= kMinRate && h.rate <= kMaxRate &&
               h.lead <= h.rate * kMaxLeadSeconds;
    }
    bool samplesShape(const RecordHeader& h, uint64_t offset) const {
        return fieldsShape(h) && h.count <= (file_->size() - offset - kRecordHeaderBytes) / sizeof(float);
    }

    // The header at `offset` when it is whole and plausible and its samples lie within the file.
    std::optional<RecordHeader> plausibleAt(uint64_t offset) {
        std::optional<RecordHeader> h = headerAt(offset);
        if (!h) return std::nullopt;
        if (isMark(*h)) return markShape(*h) ? h : std::nullopt;
        if (h->magic != kRecordMagic || !samplesShape(*h, offset)) return std::nullopt;
        return h;
    }

    // The same, and its checksum holds.
    std::optional<RecordHeader> goodAt(uint64_t offset) {
        std::optional<RecordHeader> h = plausibleAt(offset);
        if (!h) return std::nullopt;
        const unsigned char* samples = file_->at(offset + kRecordHeaderBytes, 4 * std::size_t{h->count});
        if (!samples || checksumOf(*h, samples) != h->checksum) return std::nullopt;
        return h;
    }

    // A quick look: whether a record's magic is at `offset`.
    bool magicAt(uint64_t offset) {
        const unsigned char* p = file_->at(offset, 4);
        if (!p) return false;
        uint32_t magic;
        std::memcpy(&magic, p, 4);
        return magic == kRecordMagic || magic == kPauseMagic || magic == kResumeMagic;
    }

  private:
    std::shared_ptr<const FileMapping> file_;
};

uint64_t recordBytes(const RecordHeader& h) {
    return kRecordHeaderBytes + uint64_t{h.count} * sizeof(float);
}

// The one pass over the file.
class Indexer {
  public:
    Indexer(std::shared_ptr<const FileMapping> file, JournalRecording& out, JournalCheck check)
        : records_(file), out_(out), check_(check) {
        index_->file = std::move(file);
        for (TrackIndex& t : index_->tracks) t.checkpoints.push_back({0, 0, 0});
    }

    std::shared_ptr<const JournalIndex> run(uint64_t first) {
        for (TrackIndex& t : index_->tracks) t.checkpoints.front().offset = first;
        const uint64_t size = index_->file->size();
        uint64_t offset = first, released = 0;
        while (offset < size) {
            if (offset >= released + kReleaseStep) {
                index_->file->release(released, offset);
                released = offset;
            }
            if (std::optional<RecordHeader> h = acceptableAt(offset)) {
                take(*h, offset);
                offset += recordBytes(*h);
                continue;
            }
            const std::optional<uint64_t> next = nextGoodAfter(offset);
            if (!next) {
                out_.cutShort = true;
                break;
            }
            skip(offset, *next);
            offset = *next;
        }
        index_->end = offset;
        return std::move(index_);
    }

  private:
    // A good record that may stand where it is: only a track's first one carries a lead.
    std::optional<RecordHeader> acceptableAt(uint64_t offset) {
        std::optional<RecordHeader> h =
            check_ == JournalCheck::everyRecord ? records_.goodAt(offset) : records_.plausibleAt(offset);
        if (h && !isMark(*h) && h->lead > 0 && index_->tracks[h->source].started) return std::nullopt;
        return h;
    }

    void take(const RecordHeader& h, uint64_t offset) {
        if (isMark(h)) {
            if (h.magic == kPauseMagic) {
                out_.endedPaused = true;
            } else {
                out_.pausedSeconds += h.rate;
                out_.endedPaused = false;
            }
            return;
        }
        TrackIndex& t = index_->tracks[h.source];
        if (!t.started) t.lead = h.lead;
        t.started = true;
        t.rate = h.rate;
        if (t.length >= nextCheckpoint_[h.source]) {
            t.checkpoints.push_back({t.length, offset, index_->gaps.size()});
            nextCheckpoint_[h.source] = t.length + kCheckpointStep;
        }
        t.length += h.count;
    }

    std::optional<uint64_t> nextGoodAfter(uint64_t offset) {
        const uint64_t size = index_->file->size();
        for (uint64_t at = offset + 4; at + kRecordHeaderBytes <= size; at += 4)
            if (records_.magicAt(at) && acceptableAt(at)) return at;
        return std::nullopt;
    }

    // The damaged stretch [begin, end): a record whose header still reads right (its magic aside, when it
    // ends where a record begins) stands for its own samples in its own track; a mark for nothing; the rest
    // of the bytes for an equal time in every track recorded so far (or, before any, in the next record's).
    void skip(uint64_t begin, uint64_t end) {
        Gap gap{begin, end, {0, 0}};
        uint64_t unattributed = 0;
        for (uint64_t at = begin; at < end;) {
            const std::optional<RecordHeader> h = records_.headerAt(at);
            if (h && isMark(*h) && RecordReader::markShape(*h)) {
                at += kRecordHeaderBytes;
                continue;
            }
            std::optional<RecordHeader> lost = h;
            if (lost && lost->magic == kRecordMagic && RecordReader::fieldsShape(*lost) &&
                !(records_.samplesShape(*lost, at) && at + recordBytes(*lost) <= end)) {
                // Its count is what is damaged: it held the samples up to the next header.
                uint64_t next = at + kRecordHeaderBytes;
                while (next < end && !records_.plausibleAt(next)) next += 4;
                lost->count = static_cast<uint32_t>((next - at - kRecordHeaderBytes) / sizeof(float));
            }
            if (lost && records_.samplesShape(*lost, at) && at + recordBytes(*lost) <= end &&
                (lost->magic == kRecordMagic || at + recordBytes(*lost) == end ||
                 records_.plausibleAt(at + recordBytes(*lost)))) {
                TrackIndex& t = index_->tracks[lost->source];
                gap.silence[lost->source] +=
                    lost->count + (t.started || gap.silence[lost->source] > 0 ? 0 : lost->lead);
                if (t.rate == 0) t.rate = lost->rate;  // its first records are the ones lost
                at += recordBytes(*lost);
                continue;
            }
            at += 4;
            unattributed += 4;
        }
        bool share[2] = {index_->tracks[0].started, index_->tracks[1].started};
        if (!share[0] && !share[1]) {
            if (const std::optional<RecordHeader> next = records_.headerAt(end); next && !isMark(*next)) {
                share[next->source] = true;
                if (index_->tracks[next->source].rate == 0) index_->tracks[next->source].rate = next->rate;
            }
        }
        double rates = 0;
        for (int i = 0; i < 2; ++i) rates += share[i] ? index_->tracks[i].rate : 0;
        if (rates > 0) {
            const double seconds = static_cast<double>(unattributed / sizeof(float)) / rates;
            for (int i = 0; i < 2; ++i)
                if (share[i]) gap.silence[i] += std::llround(seconds * index_->tracks[i].rate);
        }
        for (int i = 0; i < 2; ++i) {
            TrackIndex& t = index_->tracks[i];
            if (gap.silence[i] == 0) continue;
            t.length += gap.silence[i];
            t.started = true;
        }
        out_.damage.stretches += 1;
        out_.damage.lostSys += gap.silence[0];
        out_.damage.lostMic += gap.silence[1];
        index_->gaps.push_back(gap);
    }

    RecordReader records_;
    JournalRecording& out_;
    const JournalCheck check_;
    std::shared_ptr<JournalIndex> index_ = std::make_shared<JournalIndex>();
    int64_t nextCheckpoint_[2] = {kCheckpointStep, kCheckpointStep};
};

// One track of the journal, read where it lies.
class JournalTrack final : public SampleSource {
  public:
    JournalTrack(std::shared_ptr<const JournalIndex> index, int track)
        : index_(std::move(index)), track_(track) {}

    int64_t size() const override { return info().lead + info().length; }

    void read(int64_t first, std::span<float> out) override {
        const auto n = static_cast<int64_t>(out.size());
        // Before the first record (its lead and anything earlier) and after the last: silence.
        const int64_t lead = info().lead;
        const int64_t begin = std::clamp<int64_t>(lead - first, 0, n);
        const int64_t end = std::clamp<int64_t>(size() - first, begin, n);
        std::fill(out.begin(), out.begin() + begin, 0.0f);
        std::fill(out.begin() + end, out.end(), 0.0f);
        int64_t at = first + begin - lead;  // in samples after the lead
        float* dst = out.data() + begin;
        const int64_t stop = first + end - lead;
        if (at >= stop) return;
        seek(at);
        while (at < stop) {
            if (!reach(at)) {
                std::fill(dst, out.data() + end, 0.0f);  // the file was cut short since it was checked
                return;
            }
            const int64_t offset = at - itemStart_;
            const int64_t count = std::min(stop - at, itemLength_ - offset);
            copyItem(offset, count, dst);
            dst += count;
            at += count;
        }
        // The pages behind this reader, of both tracks: another reader that still needs some maps them again
        // from the page cache, a few at a time.
        if (offset_ >= released_ + kReleaseStep) {
            index_->file->release(released_, offset_ - kReleaseStep / 2);
            released_ = offset_ - kReleaseStep / 2;
        }
    }

    std::unique_ptr<SampleSource> clone() const override {
        return std::make_unique<JournalTrack>(index_, track_);
    }

  private:
    const TrackIndex& info() const { return index_->tracks[track_]; }

    // The walk's current item covers `at` or lies before it, no further than a checkpoint step.
    void seek(int64_t at) {
        const std::vector<Checkpoint>& points = info().checkpoints;
        auto after = std::upper_bound(points.begin(), points.end(), at,
                                      [](int64_t p, const Checkpoint& c) { return p < c.position; });
        const Checkpoint& from = *std::prev(after);
        if (positioned_ && itemStart_ <= at && itemStart_ >= from.position) return;
        offset_ = from.offset;
        released_ = std::min(released_, offset_);
        gap_ = from.gap;
        next_ = from.position;
        itemStart_ = from.position;
        itemLength_ = 0;
        positioned_ = true;
    }

    // Walks on until the current item covers `at`; false when the file ends first.
    bool reach(int64_t at) {
        while (itemStart_ + itemLength_ <= at)
            if (!nextItem()) return false;
        return true;
    }

    // The next record of this track, or the silence for a damaged stretch, in file order.
    bool nextItem() {
        const std::vector<Gap>& gaps = index_->gaps;
        for (;;) {
            if (gap_ < gaps.size() && offset_ >= gaps[gap_].begin) {
                const Gap& g = gaps[gap_++];
                offset_ = g.end;
                if (g.silence[track_] == 0) continue;
                return setItem(g.silence[track_], 0);
            }
            if (offset_ >= index_->end) return false;
            const unsigned char* p = index_->file->at(offset_, kRecordHeaderBytes);
            if (!p) return false;
            RecordHeader h;
            std::memcpy(&h, p, sizeof h);
            const uint64_t body = offset_ + kRecordHeaderBytes;
            offset_ += recordBytes(h);
            if (isMark(h) || h.source != track_ || h.count == 0) continue;
            return setItem(h.count, body);
        }
    }

    bool setItem(int64_t length, uint64_t samples) {
        itemStart_ = next_;
        itemLength_ = length;
        itemSamples_ = samples;
        next_ += length;
        return true;
    }

    void copyItem(int64_t offset, int64_t count, float* dst) {
        if (itemSamples_ == 0) {
            std::fill(dst, dst + count, 0.0f);
            return;
        }
        const unsigned char* p = index_->file->at(itemSamples_ + 4 * static_cast<uint64_t>(offset),
                                                  4 * static_cast<std::size_t>(count));
        if (!p) {
            std::fill(dst, dst + count, 0.0f);
            return;
        }
        std::memcpy(dst, p, 4 * static_cast<std::size_t>(count));
    }

    std::shared_ptr<const JournalIndex> index_;
    int track_;
    bool positioned_ = false;
    uint64_t offset_ = 0;       // the next record to look at
    std::size_t gap_ = 0;       // the next damaged stretch
    int64_t next_ = 0;          // where the next item starts
    int64_t itemStart_ = 0;     // the current item: its first sample,
    int64_t itemLength_ = 0;    // its length
    uint64_t itemSamples_ = 0;  // and where its samples lie in the file (0: silence)
    uint64_t released_ = 0;     // the pages before this offset have been let go
};

}  // namespace

Outcome<JournalRecording> openJournal(const std::string& path, JournalCheck check) {
    using Result = Outcome<JournalRecording>;
    std::string error;
    std::optional<std::shared_ptr<const FileHandle>> handle = FileHandle::open(path, &error);
    if (!handle) return Result::failure(error);
    std::shared_ptr<const FileMapping> file = FileMapping::map(*handle);
    if (!file) return Result::failure("cannot map " + path);
    JournalRecording out;
    unsigned char header[kFileHeaderBytes] = {};
    const bool whole = (*handle)->readAt(0, header, sizeof header) == sizeof header;
    uint32_t version = 0, flags = 0;
    std::memcpy(&version, header + 8, 4);
    std::memcpy(&flags, header + 12, 4);
    const bool magic = whole && std::memcmp(header, kFileMagic, sizeof kFileMagic) == 0;
    if (magic && version == kVersion) {
        out.echoCancel = (flags & kFlagEchoCancel) != 0;
        out.enhancedEcho = (flags & kFlagEnhancedEcho) != 0;
    } else {
        // A damaged header still leaves the records: a good one right after it shows the file is a journal.
        if (!whole || !RecordReader(file).goodAt(kFileHeaderBytes)) {
            if (magic) return Result::failure(path + " is a journal of an unknown version");
            return Result::failure(path + " is not a recording journal");
        }
        out.damage.header = true;
    }
    std::shared_ptr<const JournalIndex> index = Indexer(file, out, check).run(kFileHeaderBytes);
    file->release(0, file->size());
    out.tracks.sys = std::make_unique<JournalTrack>(index, 0);
    out.tracks.mic = std::make_unique<JournalTrack>(index, 1);
    out.tracks.sysRate = index->tracks[0].rate;
    out.tracks.micRate = index->tracks[1].rate;
    return Result::success(std::move(out));
}

std::string damageLine(const JournalRecording& recording) {
    const JournalDamage& d = recording.damage;
    std::string line = "[WARN] journal:";
    if (d.header)
        line += recording.damage.stretches > 0 ? " its header was damaged (finishing with echo cancellation);"
                                               : " its header was damaged; finishing with echo cancellation";
    if (d.stretches == 0) return line;
    auto seconds = [](int64_t samples, double rate) {
        return rate > 0 ? static_cast<double>(samples) / rate : 0.0;
    };
    return line + formatString(
                      " %zu damaged %s skipped; %.2f s of the system audio and %.2f s of the "
                      "microphone lost, filled with silence so that the tracks stay aligned",
                      d.stretches, d.stretches == 1 ? "stretch" : "stretches",
                      seconds(d.lostSys, recording.tracks.sysRate),
                      seconds(d.lostMic, recording.tracks.micRate));
}

Outcome<RecoveredRecording> readJournal(const std::string& path) {
    auto opened = openJournal(path);
    if (!opened.ok()) return Outcome<RecoveredRecording>::failure(opened.error());
    JournalRecording& j = opened.value();
    RecoveredRecording out;
    out.audio = {readWhole(*j.tracks.sys), readWhole(*j.tracks.mic), j.tracks.sysRate, j.tracks.micRate};
    out.echoCancel = j.echoCancel;
    out.enhancedEcho = j.enhancedEcho;
    out.cutShort = j.cutShort;
    out.pausedSeconds = j.pausedSeconds;
    out.endedPaused = j.endedPaused;
    out.damage = j.damage;
    return Outcome<RecoveredRecording>::success(std::move(out));
}

}  // namespace lumra
