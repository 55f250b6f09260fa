/*
 * Uploads one open file to blob storage with the multipart protocol. uploadBlob checks the tuning,
 * then an Uploader's run sends a create request, one numbered part of up to partBytes read with
 * pread, and a complete request listing each part's etag. Every request goes through send, which
 * retries passing faults with a doubling pause. send calls once, which resets the single curl
 * handle, rebuilds the headers and collects a reply of at most kMaxReplyBytes. Progress comes from
 * curl's transfer callback during a part and again after each part finishes.
 */
#include "uploads/blob_upload.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>
#include <vector>

#include "net/transfer_url.h"
#include "os_error.h"

namespace lumra::desktop::shell {
namespace {

using nlohmann::json;

constexpr long kConnectTimeoutSeconds = 15;
// A transfer that moves nothing for this long has stalled (a dead link); a slow one goes on.
constexpr long kStalledSeconds = 60;
// Any reply body above 1 MiB makes collect abort the transfer.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// The storage protocol revision these requests follow.
constexpr char kApiVersion[] = "13";
// A 429 status and any status of 500 or above count as passing faults, which send retries.
constexpr long kTooManyRequests = 429;
constexpr long kFirstServerError = 500;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct Reply {
    long status = 0;
    std::string body;
};

// collect fills this. overflow lets once tell a size-cap abort apart from a network failure.
struct ReplySink {
    std::string body;
    bool overflow = false;
};

// Returning 0 instead of n makes curl stop the transfer with a write error. That error is reported
// as a too-large answer because of the overflow flag.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ReplySink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > kMaxReplyBytes) {
        sink->overflow = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// before turns per-request counts into file-wide ones: with 8 MiB parts, the third part having
// sent 1 MiB reports 17 MiB.
struct PartProgress {
    const BlobUploadProgress* report;
    std::uint64_t before;  // bytes of the file in earlier parts
    std::uint64_t total;
};

// The last argument is the number of bytes this request has uploaded so far. Zero is not reported,
// and returning 0 lets the transfer go on.
int onTransfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    const auto* part = static_cast<PartProgress*>(user);
    if (*part->report && sent > 0)
        (*part->report)(part->before + static_cast<std::uint64_t>(sent), part->total);
    return 0;
}

// Percent-encodes the text. If curl returns null, the result is an empty string.
std::string escaped(CURL* curl, const std::string& text) {
    char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string result = out ? out : "";
    curl_free(out);
    return result;
}

// The storage's own words for a refusal ({"error": {"message"}}), else the status alone.
std::string refusalText(const Reply& reply) {
    // With exceptions turned off, malformed JSON parses to a discarded value that is not an
    // object, so the status-only text is used.
    const json body = json::parse(reply.body, nullptr, false);
    std::string message;
    if (body.is_object() && body.contains("error") && body["error"].is_object() &&
        body["error"].contains("message") && body["error"]["message"].is_string())
        message = body["error"]["message"].get<std::string>();
    const std::string status = "HTTP " + std::to_string(reply.status);
    return message.empty() ? "the storage answered " + status : message + " (" + status + ")";
}

// Keeps references to the request and tuning, so it must not outlive the uploadBlob call. run must
// set endpoint_ before any send, since every request posts to it.
class Uploader {
  public:
    Uploader(const BlobUploadRequest& request, const BlobUploadTuning& tuning)
        : request_(request), tuning_(tuning), curl_(curl_easy_init()) {}

    Outcome<std::string> run(int fd, std::uint64_t size, const BlobUploadProgress& progress) {
        using R = Outcome<std::string>;
        if (!curl_) return R::failure("cannot start a transfer");
        // The address is checked before any request, so no request carrying the client token is
        // sent anywhere else.
        if (!isHttpsOrLoopbackUrl(request_.apiUrl))
            return R::failure("refusing to upload to " + request_.apiUrl + ": only https is allowed");
        // All three actions post to this one URL and differ only in their x-mpu headers. The
        // pathname is percent-encoded into the query.
        endpoint_ = request_.apiUrl + "/mpu?pathname=" + escaped(curl_.get(), request_.pathname);

        auto created = send({"x-mpu-action: create"}, {}, nullptr);
        if (!created.ok()) return R::failure("could not start the upload: " + created.error());
        const json ids = json::parse(created.value(), nullptr, false);
        if (!ids.is_object() || !ids.contains("key") || !ids["key"].is_string() ||
            !ids.contains("uploadId") || !ids["uploadId"].is_string())
            return R::failure("could not start the upload: the storage's answer names no upload");
        // The key goes into the headers percent-encoded; the uploadId goes in as the storage gave
        // it.
        const std::string key = escaped(curl_.get(), ids["key"].get<std::string>());
        const std::string uploadId = ids["uploadId"].get<std::string>();

        json parts = json::array();
        // One buffer is reused for every part, so memory stays at a single part however long the
        // file is.
        std::vector<char> buffer(tuning_.partBytes);
        std::uint64_t offset = 0;
        // Even an empty file is one (empty) part: the storage completes no upload without parts.
        for (int number = 1; number == 1 || offset < size; ++number) {
            // The smaller of partBytes and the bytes left. A 20 MiB file with 8 MiB parts gives 8,
            // 8 and 4 MiB. An empty file gives one part of length 0, and readAt returns at once
            // for it.
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
            auto read = readAt(fd, std::span(buffer.data(), length), offset);
            if (!read.ok()) return R::failure("could not read the file: " + read.error());
            // If send retries, the callback reports from before again, so progress can step back
            // within a part.
            PartProgress partProgress{&progress, offset, size};
            auto stored = send({"x-mpu-action: upload", "x-mpu-key: " + key, "x-mpu-upload-id: " + uploadId,
                                "x-mpu-part-number: " + std::to_string(number)},
                               std::string_view(buffer.data(), length), &partProgress);
            if (!stored.ok())
                return R::failure("could not upload part " + std::to_string(number) + ": " + stored.error());
            const json etag = json::parse(stored.value(), nullptr, false);
            if (!etag.is_object() || !etag.contains("etag") || !etag["etag"].is_string())
                return R::failure("could not upload part " + std::to_string(number) +
                                  ": the storage's answer has no etag");
            // Parts are listed in upload order with their etag JSON values, which is the list the
            // complete request sends.
            parts.push_back({{"etag", etag["etag"]}, {"partNumber", number}});
            offset += length;
            // This report falls exactly on a part boundary, so the last one always has sent equal
            // to size.
            if (progress) progress(offset, size);
        }

        const std::string list = parts.dump();
        auto completed = send({"x-mpu-action: complete", "x-mpu-key: " + key, "x-mpu-upload-id: " + uploadId,
                               "content-type: application/json"},
                              list, nullptr);
        if (!completed.ok()) return R::failure("could not finish the upload: " + completed.error());
        const json blob = json::parse(completed.value(), nullptr, false);
        if (!blob.is_object() || !blob.contains("url") || !blob["url"].is_string())
            return R::failure("could not finish the upload: the storage's answer names no address");
        // Answers the complete request's body unchanged, once it is known to name a url.
        return R::success(completed.value());
    }

  private:
    // Loops because pread may return fewer bytes than asked. EINTR is retried. A zero return means
    // the file ended before the expected size. Each read names its own offset, so the descriptor's
    // position is not used.
    static Outcome<Nothing> readAt(int fd, std::span<char> into, std::uint64_t offset) {
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t n =
                ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Outcome<Nothing>::failure(lumra::desktop::osErrorText(errno));
            if (n == 0) return Outcome<Nothing>::failure("the file became shorter while it was uploaded");
            done += static_cast<std::size_t>(n);
        }
        return succeeded();
    }

    // One request, tried again while the storage cannot be reached or has a passing fault; the reply's body
    // on success.
    Outcome<std::string> send(const std::vector<std::string>& action, std::string_view body,
                              PartProgress* partProgress) {
        // With the defaults, the 4 attempts are separated by pauses of 500, 1000 and 2000 ms.
        auto pause = tuning_.firstRetryPause;
        for (int attempt = 1;; ++attempt) {
            auto reply = once(action, body, partProgress);
            // A transport failure, including a too-large reply, or a 429 or 5xx status, is
            // retried. Any other status that is not 2xx fails at once with refusalText.
            const bool passing = !reply.ok() || reply.value().status == kTooManyRequests ||
                                 reply.value().status >= kFirstServerError;
            if (reply.ok() && reply.value().status / 100 == 2)
                return Outcome<std::string>::success(std::move(reply.value().body));
            if (!passing || attempt >= tuning_.attempts)
                return Outcome<std::string>::failure(reply.ok() ? refusalText(reply.value()) : reply.error());
            std::this_thread::sleep_for(pause);
            pause *= 2;
        }
    }

    Outcome<Reply> once(const std::vector<std::string>& action, std::string_view body,
                        PartProgress* partProgress) {
        CURL* c = curl_.get();
        // The same handle each time keeps the connection open between parts.
        curl_easy_reset(c);
        // Rebuilt on each attempt, because curl_easy_reset has cleared the previous header option.
        std::vector<std::string> lines{
            "authorization: Bearer " + request_.clientToken, "x-api-version: " + std::string(kApiVersion),
            "x-vercel-blob-access: private", "x-content-type: " + request_.contentType,
            // Parts go at once, not after a round trip asking whether they may.
            "Expect:"};
        lines.insert(lines.end(), action.begin(), action.end());
        HeaderList headers;
        for (const auto& line : lines) {
            // On success, grown is the list's head; release then reset passes ownership without
            // freeing it. On null, headers still owns the old list and frees it.
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (!grown) return Outcome<Reply>::failure("out of memory");
            headers.release();
            headers.reset(grown);
        }
        ReplySink sink;
        std::array<char, CURL_ERROR_SIZE> errorText{};
        curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
        // curl refuses any scheme other than these two.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
        // Keeps curl from using signals for its timeouts, which matters when uploads run on worker
        // threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy this body, so it must stay valid until curl_easy_perform returns,
        // which happens within this call.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText.data());
        // Only part uploads pass a PartProgress, so the create and complete requests report no
        // progress.
        if (partProgress) {
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransfer);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, partProgress);
        }
        const CURLcode code = curl_easy_perform(c);
        // Checked before the curl code, because a size-cap abort also appears as a curl failure.
        if (sink.overflow) return Outcome<Reply>::failure("the storage's answer is too large");
        if (code != CURLE_OK)
            return Outcome<Reply>::failure(
                "the storage could not be reached: " +
                std::string(errorText[0] ? errorText.data() : curl_easy_strerror(code)));
        Reply reply;
        // The status is read only after a completed transfer; the body moves into the reply
        // without a copy.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        reply.body = std::move(sink.body);
        return Outcome<Reply>::success(std::move(reply));
    }

    const BlobUploadRequest& request_;
    const BlobUploadTuning& tuning_;
    std::unique_ptr<CURL, CurlDeleter> curl_;
    std::string endpoint_;
};

}  // namespace

Outcome<std::string> uploadBlob(int fd, std::uint64_t size, const BlobUploadRequest& request,
                                const BlobUploadProgress& progress, const BlobUploadTuning& tuning) {
    // Both bad settings are refused before any request is made. A zero part size would keep offset
    // from ever advancing.
    if (tuning.partBytes == 0 || tuning.attempts < 1)
        return Outcome<std::string>::failure("invalid upload settings");
    return Uploader(request, tuning).run(fd, size, progress);
}

}  // namespace lumra::desktop::shell
