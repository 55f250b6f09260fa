// A stand-in for lumra-capture whose behaviour the tests control and observe. It answers the device modes
// with fixed texts, and in a capture run records its arguments, keeps a journal, prints the tool's lines for
// its sources, levels and pauses, waits for SIGTERM/SIGINT, and only then writes its files. Started under the
// name xclip or wl-copy, it records what it was given on standard input instead; under the name fake-browser,
// the address it was asked to open.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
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

std::string journalPath(const std::string& mix) {
    return mix.substr(0, mix.size() - 4) + ".journal";
}

void say(const std::string& line) {
    std::cerr << "lumra-capture: " << line << std::endl;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records until SIGTERM/SIGINT, taking SIGUSR1/SIGUSR2 as pause and resume with the tool's own lines.
// FAKE_CAPTURE_IGNORE_TERM: a hung tool that only SIGKILL ends. FAKE_CAPTURE_DIE_AFTER_MS: killed by someone
// else mid-recording, leaving its journal.
int captureRun(const std::vector<std::string>& args) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    const std::string out = args.at(1);
    {
        // Written once signals are held, so a test that sees this file may stop the run safely; renamed into
        // place so that it is never seen half written.
        std::ofstream record(out + ".args.part");
        for (std::size_t i = 1; i < args.size(); ++i) record << args[i] << '\n';
    }
    if (std::getenv("FAKE_CAPTURE_EXIT_EARLY") != nullptr) {
        std::rename((out + ".args.part").c_str(), (out + ".args").c_str());
        std::cerr << "lumra-capture [FAIL] cannot record to " << out << ": the fake gave up\n";
        return kEarlyExitStatus;
    }
    std::ofstream(journalPath(out)) << "fake journal";
    if (has(args, "--mic")) say("mic capture started: Desk mic");
    if (has(args, "--system")) say("system capture started");
    if (has(args, "--mic")) say("[level] mic peak=-12.04 rms=-30.4");
    if (std::getenv("FAKE_CAPTURE_FALLBACK") != nullptr)
        say("[WARN] fallback mic: \"Desk mic\" went away; recording from \"Laptop mic\" (alsa_input.pci), "
            "0.42 s "
            "of silence filled");
    std::rename((out + ".args.part").c_str(), (out + ".args").c_str());
    if (const char* die = std::getenv("FAKE_CAPTURE_DIE_AFTER_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(die)));
        say("format[mic]: 4");  // a line cut short, as a kill leaves it
        ::raise(SIGKILL);
    }
    if (std::getenv("FAKE_CAPTURE_IGNORE_TERM") != nullptr) {
        sigdelset(&stops, SIGTERM);
        signal(SIGTERM, SIG_IGN);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_UNBLOCK, &term, nullptr);
    }

    const auto start = std::chrono::steady_clock::now();
    double pausedTotal = 0;
    std::optional<std::chrono::steady_clock::time_point> pausedAt;
    for (;;) {
        int signal = 0;
        sigwait(&stops, &signal);
        if (signal == SIGUSR1 && !pausedAt) {
            pausedAt = std::chrono::steady_clock::now();
            say("[pause] paused at " + std::to_string(secondsSince(start) - pausedTotal) + " s");
        } else if (signal == SIGUSR2 && pausedAt) {
            const double lasted = secondsSince(*pausedAt);
            pausedTotal += lasted;
            pausedAt.reset();
            say("[pause] resumed at " + std::to_string(secondsSince(start) - pausedTotal) + " s after " +
                std::to_string(lasted) + " s");
        } else if (signal == SIGTERM || signal == SIGINT) {
            break;
        }
    }
    if (pausedAt) pausedTotal += secondsSince(*pausedAt);
    std::this_thread::sleep_for(kFinishDelay);
    std::remove(journalPath(out).c_str());
    if (std::getenv("FAKE_CAPTURE_FAIL_AT_STOP") != nullptr) {
        std::cerr << "lumra-capture: sys: 0 frames, peak 0.000, clip 0.0%\n";
        std::cerr << "lumra-capture [FAIL] nothing was recorded: no source delivered any audio\n";
        return kFailStatus;
    }
    if (std::getenv("FAKE_CAPTURE_WRITE_NOTHING") != nullptr) return 0;
    if (pausedTotal > 0)
        say("[pause] " + std::to_string(pausedTotal) + " s paused in all, left out of the files");
    writeFile(out);
    if (has(args, "--system") && has(args, "--mic")) {
        writeFile(channelPath(out, "mic"));
        writeFile(channelPath(out, "sys"));
    }
    return 0;
}

// The watch mode: prints the lines of FAKE_WATCH_SCRIPT ("sleep <ms>" waits), then waits for SIGTERM, or
// with FAKE_WATCH_EXIT ends at once as a crashed watcher would. Each start and end is a line in
// FAKE_WATCH_LOG.
int watch() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const char* log = std::getenv("FAKE_WATCH_LOG");
    const auto note = [&](const char* what) {
        if (log != nullptr) std::ofstream(log, std::ios::app) << what << '\n';
    };
    note("started");
    if (const char* script = std::getenv("FAKE_WATCH_SCRIPT")) {
        std::ifstream in(script);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("sleep ")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
            } else {
                std::cout << line << std::endl;
            }
        }
    }
    if (std::getenv("FAKE_WATCH_EXIT") != nullptr) {
        note("crashed");
        return kFailStatus;
    }
    int signal = 0;
    sigwait(&stops, &signal);
    note("stopped");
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
    if (has(args, "--watch")) return watch();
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
