// The self-updater end to end against a local HTTP server, with keys and signatures made by minisign at test
// time: only packages that verify against the build's key are installed, and nothing else touches the
// install.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "local_http_server.h"
#include "updater/updater.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;
using testing::LocalHttpServer;

constexpr const char* kOldDesktop = "old lumra-desktop 0.1.3";
constexpr const char* kOldCapture = "old lumra-capture 0.1.3";
constexpr const char* kNewDesktop = "new lumra-desktop 0.2.0";
constexpr const char* kNewCapture = "new lumra-capture 0.2.0";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
}

std::string base64(const std::string& text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumra-updater-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* name : {"good", "other"}) {
            run(std::string(LUMRA_MINISIGN) + " -G -W -f -p " + (dir / name).string() + ".pub -s " +
                (dir / name).string() + ".sec");
        }
        installRoot = dir / "install";
        writeFile(installRoot / "bin/lumra-desktop", kOldDesktop);
        writeFile(installRoot / "lib/lumra/lumra-capture", kOldCapture);
    }

    void TearDown() override { fs::remove_all(dir); }

    // A package of the given files, signed by `key`; returns {package bytes, signature text}.
    std::pair<std::string, std::string> makePackage(const std::string& name, const std::string& key,
                                                    const std::map<std::string, std::string>& files,
                                                    bool legacy = false,
                                                    const std::string& trustedComment = "lumra 0.2.0") {
        const auto stage = dir / ("stage-" + name);
        for (const auto& [path, content] : files) writeFile(stage / path, content);
        const auto package = dir / (name + ".tar.gz");
        run("tar -czf " + package.string() + " -C " + stage.string() + " .");
        run(std::string(LUMRA_MINISIGN) + " -S " + (legacy ? "-l " : "") + "-s " + (dir / key).string() +
            ".sec -m " + package.string() + " -x " + package.string() + ".minisig -t '" + trustedComment +
            "'");
        return {readFile(package), readFile(package.string() + ".minisig")};
    }

    void offer(const std::string& version, const std::string& packagePath, const std::string& signature) {
        nlohmann::json description{
            {"version", version},
            {"notes", "Faster uploads"},
            {"pub_date", "2026-12-01T09:00:00Z"},
            {"platforms",
             {{currentUpdatePlatform(), {{"url", server.url(packagePath)}, {"signature", signature}}}}}};
        server.answer("/api/desktop/updater", 200, description.dump());
    }

    UpdaterSettings settings(const std::string& publicKey) {
        UpdaterSettings s;
        s.endpoint = server.url("/api/desktop/updater");
        s.publicKey = publicKey;
        s.currentVersion = "0.1.3";
        s.platform = currentUpdatePlatform();
        s.installRoot = installRoot;
        s.userAgent = "Lumra/0.1.3 (test)";
        return s;
    }

    // The public key as the build setting carries it: the .pub file's text in Base64 (152 characters).
    std::string publicKeySetting(const std::string& key) { return base64(readFile(dir / (key + ".pub"))); }

    void expectOldVersionInstalled() {
        EXPECT_EQ(readFile(installRoot / "bin/lumra-desktop"), kOldDesktop);
        EXPECT_EQ(readFile(installRoot / "lib/lumra/lumra-capture"), kOldCapture);
        EXPECT_FALSE(fs::exists(installRoot / "bin/lumra-desktop.update-new"));
        EXPECT_FALSE(fs::exists(installRoot / "lib/lumra/lumra-capture.update-new"));
    }

    fs::path dir;
    fs::path installRoot;
    LocalHttpServer server;
    const std::map<std::string, std::string> appFiles{{"bin/lumra-desktop", kNewDesktop},
                                                      {"lib/lumra/lumra-capture", kNewCapture}};
};

TEST_F(UpdaterTest, PublicKeySettingHasTheDocumentedLength) {
    EXPECT_EQ(publicKeySetting("good").size(), 152u);
}

TEST_F(UpdaterTest, ChecksThenInstallsAPackageSignedWithTheBuildsKey) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed signature" : "prehashed ED signature");
        writeFile(installRoot / "bin/lumra-desktop", kOldDesktop);
        const auto [package, signature] =
            makePackage(legacy ? "legacy" : "prehashed", "good", appFiles, legacy);
        server.answer("/pkg.tar.gz", 200, package);
        offer("0.2.0", "/pkg.tar.gz", signature);
        const Updater updater(settings(publicKeySetting("good")));

        const auto checked = updater.check();
        ASSERT_TRUE(checked.ok()) << checked.error();
        ASSERT_TRUE(checked.value());
        EXPECT_EQ(nlohmann::json::parse(availableUpdateJson(*checked.value())),
                  (nlohmann::json{{"version", "0.2.0"},
                                  {"currentVersion", "0.1.3"},
                                  {"notes", "Faster uploads"},
                                  {"date", "2026-12-01T09:00:00Z"}}));

        const auto installed = updater.downloadAndInstall(*checked.value());
        ASSERT_TRUE(installed.ok()) << installed.error();
        EXPECT_EQ(readFile(installRoot / "bin/lumra-desktop"), kNewDesktop);
        EXPECT_EQ(readFile(installRoot / "lib/lumra/lumra-capture"), kNewCapture);
        EXPECT_EQ(fs::status(installRoot / "bin/lumra-desktop").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);
        EXPECT_FALSE(fs::exists(installRoot / "bin/lumra-desktop.update-new"));
    }
}

TEST_F(UpdaterTest, RejectedPackagesLeaveTheInstalledVersion) {
    const auto [package, signature] = makePackage("good", "good", appFiles);
    const auto [otherPackage, otherSignature] = makePackage("other", "other", appFiles);
    const auto [strayPackage, straySignature] =
        makePackage("stray", "good", {{"bin/lumra-desktop", kNewDesktop}, {"etc/cron.d/job", "* * * * * x"}});
    // A genuine package of an older release, offered under a new version number: a downgrade in disguise.
    const auto [oldPackage, oldSignature] = makePackage("old", "good", appFiles, false, "lumra 0.1.0");
    const auto [unnamedPackage, unnamedSignature] =
        makePackage("unnamed", "good", appFiles, false, "release");
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    std::string forgedComment = signature;
    forgedComment.replace(forgedComment.find("lumra 0.2.0"), 11, "lumra 9.9.9");

    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        const char* error;
    } cases[] = {
        {"signed with another key", otherPackage, otherSignature, "signature was made with a different key"},
        {"tampered after signing", tampered, signature, "signature does not match the file"},
        {"forged trusted comment", package, forgedComment, "trusted comment does not verify"},
        {"carries a file outside the app", strayPackage, straySignature, "unexpected file: etc/cron.d/job"},
        {"signature is not minisign", package, "hello", "not a minisign signature"},
        {"signed as an older version", oldPackage, oldSignature, "signed as version 0.1.0, not 0.2.0"},
        {"signed without a version", unnamedPackage, unnamedSignature, "names no version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/pkg.tar.gz", 200, c.package);
        offer("0.2.0", "/pkg.tar.gz", c.signature);
        const Updater updater(settings(publicKeySetting("good")));
        const auto checked = updater.check();
        ASSERT_TRUE(checked.ok() && checked.value());
        const auto failed = updater.downloadAndInstall(*checked.value());
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error().find(c.error), std::string::npos) << failed.error();
        expectOldVersionInstalled();
    }
}

TEST_F(UpdaterTest, APackageSignedAsTheRunningOrAnOlderVersionIsNeverInstalled) {
    for (const char* version : {"0.1.3", "0.1.2"}) {
        SCOPED_TRACE(version);
        const auto [package, signature] =
            makePackage(version, "good", appFiles, false, std::string("lumra ") + version);
        server.answer("/pkg.tar.gz", 200, package);
        // Handed over directly, as a stale or forged update record would be, past the check's own comparison.
        const AvailableUpdate update{version, "0.1.3", "", "", server.url("/pkg.tar.gz"), signature};
        const auto failed = Updater(settings(publicKeySetting("good"))).downloadAndInstall(update);
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(
            failed.error().find(std::string("version ") + version + " is not newer than the running 0.1.3"),
            std::string::npos)
            << failed.error();
        expectOldVersionInstalled();
    }
}

TEST_F(UpdaterTest, NothingNewerMeansNoUpdate) {
    const Updater updater(settings(publicKeySetting("good")));
    for (const char* version : {"0.1.3", "0.1.2", "0.1.3-rc.1"}) {
        offer(version, "/pkg.tar.gz", "unused");
        const auto checked = updater.check();
        ASSERT_TRUE(checked.ok()) << version << ": " << checked.error();
        EXPECT_FALSE(checked.value()) << version;
    }
    server.answer("/api/desktop/updater", 204, "");
    const auto noContent = updater.check();
    ASSERT_TRUE(noContent.ok()) << noContent.error();
    EXPECT_FALSE(noContent.value());
}

TEST_F(UpdaterTest, CheckFailuresAreErrorTexts) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* error;
    } cases[] = {
        {"server error", 500, "oops", "HTTP status 500"},
        {"not JSON", 200, "<html>", "update description is not a JSON object"},
        {"no entry for this platform", 200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})",
         "has no package for linux-"},
        {"unreadable version", 200,
         R"({"version":"soon","platforms":{")" + currentUpdatePlatform() +
             R"(":{"url":"u","signature":"s"}}})",
         "unreadable version: soon"},
    };
    const Updater updater(settings(publicKeySetting("good")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/api/desktop/updater", c.status, c.body);
        const auto checked = updater.check();
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    }
}

TEST_F(UpdaterTest, RefusesWhatIsNotSafeToFetchOrInstall) {
    auto plain = settings(publicKeySetting("good"));
    plain.endpoint = "http://updates.example.com/api/desktop/updater";
    const auto insecure = Updater(plain).check();
    ASSERT_FALSE(insecure.ok());
    EXPECT_NE(insecure.error().find("only https is allowed"), std::string::npos) << insecure.error();

    auto unconfigured = settings("");
    EXPECT_EQ(Updater(unconfigured).check().error(), "updates are not configured in this build");

    auto notInstalled = settings(publicKeySetting("good"));
    notInstalled.installRoot.clear();
    const AvailableUpdate update{"0.2.0", "0.1.3", "", "", server.url("/pkg.tar.gz"), ""};
    EXPECT_EQ(Updater(notInstalled).downloadAndInstall(update).error(),
              "updates can only be installed into an installed copy of the app");

    auto badKey = settings("not a key");
    EXPECT_EQ(Updater(badKey).downloadAndInstall(update).error(),
              "the built-in update key is unusable: public key is not a minisign key");
    expectOldVersionInstalled();
}

TEST_F(UpdaterTest, InstallsTheAppCannotReplaceAreLeftToThePackageManager) {
    const auto [package, signature] = makePackage("good", "good", appFiles);
    server.answer("/pkg.tar.gz", 200, package);
    const AvailableUpdate update{"0.2.0", "0.1.3", "", "", server.url("/pkg.tar.gz"), signature};
    const auto readOnly = dir / "read-only";
    writeFile(readOnly / "bin/lumra-desktop", kOldDesktop);
    fs::permissions(readOnly / "bin", fs::perms::owner_write, fs::perm_options::remove);
    const auto firstInstall = dir / "first";
    fs::create_directories(firstInstall / "bin");

    struct Case {
        const char* name;
        fs::path root;
        bool packageManaged;
        bool needsUnprivilegedUser;  // root may write anywhere
    } cases[] = {
        {"the system prefix", "/usr", true, false},
        {"the system prefix, spelled otherwise", "/usr/bin/..", true, false},
        {"a folder this user may not write", readOnly, true, true},
        {"a writable install", installRoot, false, false},
        {"a writable install without lib/lumra yet", firstInstall, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivilegedUser && ::geteuid() == 0) continue;
        auto s = settings(publicKeySetting("good"));
        s.installRoot = c.root;
        const Updater updater(s);
        EXPECT_EQ(updater.updatesFromPackageManager(), c.packageManaged);
        if (c.packageManaged) {
            EXPECT_EQ(updater.downloadAndInstall(update).error(),
                      "updates come from the system's package manager");
        }
    }
    fs::permissions(readOnly / "bin", fs::perms::owner_write, fs::perm_options::add);
    expectOldVersionInstalled();
    EXPECT_EQ(readFile(readOnly / "bin/lumra-desktop"), kOldDesktop);
    EXPECT_EQ(nlohmann::json::parse(packageManagerJson("0.1.3")),
              (nlohmann::json{{"updatesFrom", "packageManager"}, {"currentVersion", "0.1.3"}}));
}

}  // namespace
}  // namespace lumra::desktop::shell
