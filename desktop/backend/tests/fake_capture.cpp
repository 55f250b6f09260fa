// A stand-in for lumra-capture whose behaviour the tests control and observe. It answers the device modes
// with fixed texts, and in a capture run records its arguments, waits for SIGTERM/SIGINT, and only then
// writes its files. Started under the name xclip or wl-copy, it records what it was given on standard input
// instead; under the name fake-browser, the address it was asked to open.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough that a parent that did not wait would see no file yet.
constexpr auto kFinishDelay = std::chrono::milliseconds(300);
constexpr int kFailStatus = 1;
constexpr int kListingStatus = 3;  // the listings' status must not matter to the backend
constexpr int kEarlyExitStatus = 2;

// Input listing: blank space around it and one invalid UTF-8 byte inside, as a careless tool might print.
constexpr char kInputListing[] =
    "\n  {\"devices\":[{\"id\":\"mic-1\",\"name\":\"Desk \xff mic\"}],\"default\":\"mic-1\"}\n\n";
constexpr char kOutputListing[] =
    "{\"devices\":[{\"id\":\"speakers\",\"name\":\"Speakers\"}],\"default\":\"speakers\"}\n";
constexpr char kKnownOutput[] = "speakers";

std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool has(const std::vector<std::string>& args, const std::string& word) {
    for (const auto& a : args) {
        if (a == word) return true;
    }
    return false;
}

int actAsClipboardTool(const std::vector<std::string>& args) {
    const char* out = std::getenv("FAKE_CLIPBOARD_OUT");
    if (out == nullptr) return kFailStatus;
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::ofstream file(out, std::ios::binary);
    for (std::size_t i = 1; i < args.size(); ++i) file << args[i] << (i + 1 < args.size() ? " " : "");
    file << '\n' << input;
    return 0;
}

// As a URL handler: one line per argument.
int actAsBrowser(const std::vector<std::string>& args) {
    const char* out = std::getenv("FAKE_BROWSER_OUT");
    if (out == nullptr) return kFailStatus;
    std::ofstream file(out + std::string(".part"));
    for (std::size_t i = 1; i < args.size(); ++i) file << args[i] << '\n';
    file.close();
    return std::rename((out + std::string(".part")).c_str(), out) == 0 ? 0 : kFailStatus;
}

int setOutput(const std::string& uid) {
    if (uid == kKnownOutput) return 0;
    std::cerr << "lumra-capture: looking for '" << uid << "'\n";
    std::cerr << "lumra-capture [FAIL] output device '" << uid << "' not found\n";
    if (uid == "crash") std::abort();
    return kFailStatus;
}

void writeFile(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "RIFF-fake-recording";
}

std::string channelPath(const std::string& mix, const std::string& label) {
    const std::string base = mix.ends_with(".wav") ? mix.substr(0, mix.size() - 4) : mix;
    return base + "." + label + ".wav";
}

// Turns "<base>.journal" into the mix, unless the journal says "broken".
int recover(const std::string& mix) {
    const std::string journal = mix.substr(0, mix.size() - 4) + ".journal";
    std::ifstream in(journal);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || content == "broken") {
        std::cerr << "lumra-capture [FAIL] cannot recover " << mix << "\n";
        return kFailStatus;
    }
    writeFile(mix);
    std::remove(journal.c_str());
    return 0;
}

int captureRun(const std::vector<std::string>& args) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    const std::string out = args.at(1);
    {
        // Written once signals are held, so a test that sees this file may stop the run safely; renamed into
        // place so that it is never seen half written.
        std::ofstream record(out + ".args.part");
        for (std::size_t i = 1; i < args.size(); ++i) record << args[i] << '\n';
    }
    std::rename((out + ".args.part").c_str(), (out + ".args").c_str());
    if (std::getenv("FAKE_CAPTURE_EXIT_EARLY") != nullptr) {
        std::cerr << "lumra-capture [FAIL] cannot record to " << out << ": the fake gave up\n";
        return kEarlyExitStatus;
    }

    int signal = 0;
    sigwait(&stops, &signal);
    std::this_thread::sleep_for(kFinishDelay);
    if (std::getenv("FAKE_CAPTURE_FAIL_AT_STOP") != nullptr) {
        std::cerr << "lumra-capture: sys: 0 frames, peak 0.000, clip 0.0%\n";
        std::cerr << "lumra-capture [FAIL] nothing was recorded: no source delivered any audio\n";
        return kFailStatus;
    }
    if (std::getenv("FAKE_CAPTURE_WRITE_NOTHING") != nullptr) return 0;
    writeFile(out);
    if (has(args, "--system") && has(args, "--mic")) {
        writeFile(channelPath(out, "mic"));
        writeFile(channelPath(out, "sys"));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const std::string name = baseName(argv[0]);
    if (name == "xclip" || name == "wl-copy") return actAsClipboardTool(args);
    if (name == "fake-browser") return actAsBrowser(args);
    if (has(args, "--list-input-devices")) {
        std::cout << kInputListing;
        std::cerr << "lumra-capture: listed inputs\n";
        return kListingStatus;
    }
    if (has(args, "--list-output-devices")) {
        std::cout << kOutputListing;
        return kListingStatus;
    }
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--set-output-device") return setOutput(args[i + 1]);
        if (args[i] == "--recover") return recover(args[i + 1]);
    }
    if (args.size() < 2) {
        std::cerr << "lumra-capture [FAIL] usage\n";
        return kFailStatus;
    }
    return captureRun(args);
}
