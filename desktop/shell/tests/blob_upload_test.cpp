// Storing a recording file in blob storage, against a local server that keeps parts as the storage does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "local_http_server.h"
#include "uploads/blob_upload.h"
#include "uploads/recording_upload.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LocalHttpServer;

// The storage must receive this as "Bearer client-token-1" in every request's authorization
// header.
constexpr char kToken[] = "client-token-1";
constexpr char kPathname[] = "meetings/m 1/mic.wav";  // a space: the address must carry it encoded

// The storage's multipart protocol, keeping what it is sent.
class FakeStorage {
  public:
    // Every request the server gets passes through answer, so the fake records retries too.
    explicit FakeStorage(LocalHttpServer& server) {
        server.handleWith([this](const LocalHttpServer::Request& r) { return answer(r); });
    }

    // `requests` holds every request in arrival order, `parts` holds each part's body by its
    // number, and `stored` holds the file as joined on completion.
    std::vector<LocalHttpServer::Request> requests;
    std::map<int, std::string> parts;
    std::string stored;
    // Answers for the next requests, before the protocol's own: {status, body}.
    std::vector<LocalHttpServer::Answer> upcoming;

  private:
    // Canned answers in `upcoming` are used first, each once and in order. After that, create
    // hands out upload "up-1", upload stores the body and answers etag "eN" for part N, and
    // complete joins the parts in the order its body lists them.
    LocalHttpServer::Answer answer(const LocalHttpServer::Request& r) {
        requests.push_back(r);
        if (!upcoming.empty()) {
            auto next = upcoming.front();
            upcoming.erase(upcoming.begin());
            return next;
        }
        const std::string action = r.headers.contains("x-mpu-action") ? r.headers.at("x-mpu-action") : "";
        if (action == "create") return {200, R"({"key":"meetings/m 1/mic.wav","uploadId":"up-1"})"};
        if (action == "upload") {
            const int number = std::stoi(r.headers.at("x-mpu-part-number"));
            parts[number] = r.body;
            return {200, json{{"etag", "\"e" + std::to_string(number) + "\""}}.dump()};
        }
        if (action == "complete") {
            for (const auto& part : json::parse(r.body)) stored += parts.at(part["partNumber"].get<int>());
            return {200,
                    R"({"url":"http://storage/meetings/m%201/mic.wav","pathname":"meetings/m 1/mic.wav"})"};
        }
        return {400, R"({"error":{"code":"bad_request","message":"Unknown x-mpu-action."}})"};
    }
};

class BlobUploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the created folder's path.
        char pattern[] = "/tmp/lumra-blob-upload-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string fileWith(const std::string& name, const std::string& bytes) {
        const auto path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // i*7 % 251 repeats only every 251 bytes, and that does not divide 1000. So two 1000-byte
    // parts never hold the same bytes, and a misplaced part changes the stored file.
    static std::string pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        return bytes;
    }

    // This is the fake server's /blob address, the pathname with its space, the token, and the
    // type, which reaches the storage as x-content-type.
    BlobUploadRequest request() const { return {server_.url("/blob"), kPathname, kToken, "audio/wav"}; }

    static Outcome<std::string> upload(const std::string& path, const BlobUploadRequest& request,
                                       const BlobUploadProgress& progress = {}) {
        // The size is taken from the file system and passed alongside the descriptor, which the
        // test opens and closes around the call.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const auto size = static_cast<std::uint64_t>(fs::file_size(path));
        auto result = uploadBlob(fd, size, request, progress, kSmallParts);
        ::close(fd);
        return result;
    }

    // The tests below show what these values do: 2500 bytes make three parts with a 500-byte last
    // one, so parts are 1000 bytes, and a lasting 500 stops after three requests.
    static constexpr BlobUploadTuning kSmallParts{1000, 3, std::chrono::milliseconds(1)};
    fs::path folder_;
    LocalHttpServer server_;
};

// 2500 bytes give parts 1 and 2 of 1000 bytes and part 3 of 500. That makes five POSTs, all to one
// target with the pathname encoded ('/' as %2F, space as %20). The first part carries the encoded
// key and the upload id, and the completion lists each etag with its part number.
TEST_F(BlobUploadTest, StoresTheFileInNumberedPartsWithTheTokenAndReportsProgressToTheEnd) {
    FakeStorage storage(server_);
    const std::string bytes = pattern(2500);
    std::vector<std::uint64_t> sent;
    auto stored = upload(fileWith("a.wav", bytes), request(), [&](std::uint64_t s, std::uint64_t total) {
        EXPECT_EQ(total, bytes.size());
        sent.push_back(s);
    });
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(json::parse(stored.value())["url"], "http://storage/meetings/m%201/mic.wav");
    EXPECT_EQ(storage.stored, bytes);
    ASSERT_EQ(storage.parts.size(), 3u);
    EXPECT_EQ(storage.parts[3].size(), 500u);
    ASSERT_EQ(storage.requests.size(), 5u);  // create, three parts, complete
    for (const auto& r : storage.requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/blob/mpu?pathname=meetings%2Fm%201%2Fmic.wav");
        EXPECT_EQ(r.headers.at("authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(r.headers.at("x-content-type"), "audio/wav");
        // No request carries an Expect header, so no body waits on a 100 Continue.
        EXPECT_FALSE(r.headers.contains("expect"));
    }
    EXPECT_EQ(storage.requests[1].headers.at("x-mpu-key"), "meetings%2Fm%201%2Fmic.wav");
    EXPECT_EQ(storage.requests[1].headers.at("x-mpu-upload-id"), "up-1");
    EXPECT_EQ(json::parse(storage.requests[4].body),
              json::parse(R"([{"etag":"\"e1\"","partNumber":1},{"etag":"\"e2\"","partNumber":2},)"
                          R"({"etag":"\"e3\"","partNumber":3}])"));
    ASSERT_FALSE(sent.empty());
    // Progress never goes down and ends exactly at the file's size.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(sent.back(), bytes.size());
}

// A zero-byte file still sends part 1 with an empty body, so the upload has a part to complete.
TEST_F(BlobUploadTest, AnEmptyFileIsOneEmptyPart) {
    FakeStorage storage(server_);
    auto stored = upload(fileWith("empty.wav", ""), request());
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(storage.parts.size(), 1u);
    EXPECT_EQ(storage.parts[1], "");
}

TEST_F(BlobUploadTest, PassingFaultsAreRetriedAndRefusalsAreNot) {
    struct Case {
        const char* name;
        std::vector<LocalHttpServer::Answer> upcoming;
        bool stored;
        const char* error;  // part of the error when not stored
        std::size_t requests;
    };
    // With 600 bytes, a success is create, one part and complete. The first row retries the part
    // after a 503 and a 429: 1+3+1 = 5 requests. A 403 or 400 is not retried. Three 500s on create
    // end the attempt after 3 requests. A create answer without uploadId, or a part answer without
    // an etag, stops right there.
    const std::vector<Case> cases{
        {"a 503 then a 429 before the first part",
         {{200, R"({"key":"k","uploadId":"u"})"}, {503, ""}, {429, ""}},
         true,
         "",
         5},
        {"a refusal, in the storage's words",
         {{403, R"({"error":{"code":"client_token_expired","message":"Token expired"}})"}},
         false,
         "could not start the upload: Token expired (HTTP 403)",
         1},
        {"a refusal without words",
         {{200, R"({"key":"k","uploadId":"u"})"}, {400, "nope"}},
         false,
         "could not upload part 1: the storage answered HTTP 400",
         2},
        {"a server fault that lasts",
         {{500, ""}, {500, ""}, {500, ""}},
         false,
         "could not start the upload: the storage answered HTTP 500",
         3},
        {"a create answer without an upload", {{200, R"({"key":"k"})"}}, false, "names no upload", 1},
        {"a part answer without an etag",
         {{200, R"({"key":"k","uploadId":"u"})"}, {200, "{}"}},
         false,
         "could not upload part 1: the storage's answer has no etag",
         2},
    };
    // 600 bytes fit in one 1000-byte part, so the request counts above follow from one part per
    // upload.
    const std::string path = fileWith("small.wav", pattern(600));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh FakeStorage, so its requests and parts start empty.
        FakeStorage storage(server_);
        storage.upcoming = c.upcoming;
        auto stored = upload(path, request());
        EXPECT_EQ(stored.ok(), c.stored) << (stored.ok() ? stored.value() : stored.error());
        if (!stored.ok()) {
            EXPECT_NE(stored.error().find(c.error), std::string::npos) << stored.error();
        } else {
            EXPECT_EQ(storage.stored, pattern(600));
        }
        EXPECT_EQ(storage.requests.size(), c.requests) << "retries included";
    }
}

TEST_F(BlobUploadTest, OnlyHttpsOrThisMachineAndAStorageThatCannotBeReachedIsAnError) {
    const std::string path = fileWith("small.wav", pattern(10));
    auto request = this->request();
    // Plain http to a host other than this machine is refused before any request is made.
    request.apiUrl = "http://storage.example/blob";
    auto refused = upload(path, request);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("only https is allowed"), std::string::npos) << refused.error();

    std::string closed;
    {
        LocalHttpServer gone;  // its port is free again once it has stopped
        closed = gone.url("/blob");
    }
    request.apiUrl = closed;
    auto unreachable = upload(path, request);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_NE(unreachable.error().find("the storage could not be reached"), std::string::npos)
        << unreachable.error();
}

TEST_F(BlobUploadTest, OnlyFilesOfTheRecordingsFolderAreUploaded) {
    FakeStorage storage(server_);
    // The refused paths below are a file of another name, a path that leaves the folder through
    // "..", and a lumra- file that was never created.
    const std::string inside = fileWith("lumra-1700000000000.mic.wav", pattern(1500));
    const std::string outside = fileWith("notes.txt", "private");
    const std::string folder = folder_.string();
    const auto args = [&](const std::string& path) {
        return RecordingUploadArgs{path, kPathname, kToken, server_.url("/blob")};
    };
    std::uint64_t last = 0;
    // No tuning is passed here, unlike `upload` above.
    auto stored =
        uploadRecordingFile(args(inside), folder, [&](std::uint64_t sent, std::uint64_t) { last = sent; });
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(storage.stored, pattern(1500));
    EXPECT_EQ(last, 1500u);

    for (const std::string& path : {outside, folder + "/../etc/passwd", folder + "/lumra-2.wav"}) {
        auto refused = uploadRecordingFile(args(path), folder, {});
        ASSERT_FALSE(refused.ok()) << path;
        // rfind at position 0 checks a prefix: each refusal's error starts with "upload <path>: ".
        EXPECT_EQ(refused.error().rfind("upload " + path + ": ", 0), 0u) << refused.error();
    }
    // Three requests means the default tuning puts 1500 bytes in a single part: create, one part,
    // complete. The three refused paths sent nothing.
    EXPECT_EQ(storage.requests.size(), 3u) << "one part, and nothing is sent for a refused file";
}

}  // namespace
}  // namespace lumra::desktop::shell
