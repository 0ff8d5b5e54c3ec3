// Starts the program with a fresh copy of a prepared data folder, under the X display in DISPLAY,
// and measures:
//  - the time from the start to its window being mapped, and to the first frame with content
//    (the window's picture is no longer one colour), and to the content being complete (the
//    last change of the picture before it stays the same for a second), as medians over the runs;
//  - its resident memory by mapping once it has settled (last run): the GL driver's libraries,
//    the program's own code, Qt, other files, and anonymous memory (heap, stacks, driver buffers);
//  - how often its threads wake up while it sits idle with the window shown (context switches
//    per second, all threads and the UI thread alone).
// Prints one line per figure: "<name>_<figure> <value> <unit>".
//
// With --list, also the time until a part of the window where the program shows its list (in the
// window's coordinates) has content: the list itself, not the outline shown while it loads.
//
// Usage: startup_probe [--runs N] [--idle SECONDS] [--name NAME] [--list X,Y,W,H] <data folder> <program> [args...]
// The data folder is copied to a new folder for every run and becomes XDG_DATA_HOME; the cache
// folder is kept across the runs, and one run more than asked goes first to fill it.
#include "x11_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Task {
    int tid;
    long switches;
};

std::vector<Task> contextSwitches(pid_t pid)
{
    std::vector<Task> out;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        long total = 0;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
        }
        out.push_back({std::atoi(entry.path().filename().c_str()), total});
    }
    return out;
}

// Resident kilobytes by kind of mapping.
std::map<std::string, long> residentByMapping(pid_t pid, const std::string &program)
{
    std::map<std::string, long> kb;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, kind = "anonymous";
    const std::string programName = fs::path(program).filename();
    while (std::getline(smaps, line)) {
        if (line.empty())
            continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            std::istringstream in(line);
            std::string range, perms, offset, dev, inode, path;
            in >> range >> perms >> offset >> dev >> inode;
            std::getline(in >> std::ws, path);
            const std::string name = fs::path(path).filename();
            if (path.empty() || path[0] == '[')
                kind = "anonymous";
            else if (path.find("/dri/") != std::string::npos || name.find("swrast") != std::string::npos
                     || name.find("libgallium") != std::string::npos || name.find("libLLVM") != std::string::npos
                     || name.find("mesa") != std::string::npos || name.find("libglapi") != std::string::npos
                     || name.find("libGL") == 0 || name.find("libEGL") == 0 || name.find("libvulkan") == 0
                     || name.find("libdrm") == 0 || path.rfind("/dev/dri", 0) == 0)
                kind = "gl_driver";
            else if (name == programName || name.find("quipstow") != std::string::npos)
                kind = "own_code";
            else if (name.find("libQt6") == 0)
                kind = "qt";
            else if (path.rfind("/memfd:", 0) == 0 || path.rfind("/dev/", 0) == 0 || path.rfind("/SYSV", 0) == 0)
                kind = "anonymous";
            else
                kind = "other_files";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            kb[kind] += std::atol(line.c_str() + 4);
    }
    return kb;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    double idleSeconds = 10;
    std::string name = "startup";
    std::optional<probe::Region> list;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle"))
            idleSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--name"))
            name = argv[i + 1];
        else if (!std::strcmp(argv[i], "--list")) {
            probe::Region r;
            if (std::sscanf(argv[i + 1], "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) == 4)
                list = r;
        }
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: %s [--runs N] [--idle SECONDS] [--name NAME] [--list X,Y,W,H] <data folder> <program> "
                     "[args...]\n",
                     argv[0]);
        return 2;
    }
    const fs::path dataTemplate = argv[i];
    const std::string program = argv[i + 1];
    const std::vector<std::string> programArgs(argv + i + 1, argv + argc);

    probe::Display x;
    if (!x.open())
        return 1;
    // One cache folder for every run, as a user's: the first run (not counted, reported as the
    // cold start) fills the GL driver's and Qt's shader caches that the later starts find.
    const fs::path cacheDir = probe::makeTempDir("quipstow-probe-cache");
    if (cacheDir.empty())
        return 1;
    double coldContent = -1, coldSettled = -1;
    std::vector<double> mapped, content, settled, listShown;
    for (int run = -1; run < runs; ++run) {
        const std::optional<probe::Started> started = probe::start(dataTemplate, cacheDir, programArgs);
        if (!started)
            return 1;
        const pid_t pid = started->pid;
        const probe::Clock::time_point t0 = started->at;
        xcb_window_t window = XCB_WINDOW_NONE;
        double tMapped = -1, tContent = -1, tSettled = -1, tList = -1;
        uint64_t lastHash = 0;
        while (probe::msSince(t0) < 30000) {
            if (!probe::running(pid)) {
                std::fprintf(stderr, "startup_probe: the program ended early\n");
                return 1;
            }
            if (!window) {
                window = x.findWindow(uint32_t(pid));
                if (window)
                    tMapped = probe::msSince(t0);
            }
            // After the first content: the last change of the picture before it stays the same
            // for a second (a busy indicator keeps changing it until the content is complete).
            if (window) {
                const probe::Picture picture = x.read(window);
                if (picture.content && tContent < 0)
                    tContent = probe::msSince(t0);
                if (list && tList < 0 && tContent >= 0 && x.read(window, *list).content)
                    tList = probe::msSince(t0);
                if (tContent >= 0 && (tSettled < 0 || picture.hash != lastHash)) {
                    tSettled = probe::msSince(t0);
                    lastHash = picture.hash;
                }
                if (tSettled >= 0 && probe::msSince(t0) - tSettled > 1000 && (!list || tList >= 0))
                    break;
            }
            probe::sleepMs(window ? 4 : 2);
        }
        if (tContent < 0) {
            std::fprintf(stderr, "startup_probe: no content within 30 s\n");
            probe::stop(*started);
            return 1;
        }
        if (run < 0) {
            coldContent = tContent;
            coldSettled = tSettled;
        } else {
            mapped.push_back(tMapped);
            content.push_back(tContent);
            settled.push_back(tSettled);
            listShown.push_back(tList);
        }

        if (run == runs - 1) {
            // Let start-up work behind the first frame finish before measuring.
            probe::sleepMs(3000);
            const auto kb = residentByMapping(pid, program);
            long total = 0;
            for (const auto &[kind, value] : kb)
                total += value;
            std::printf("%s_rss_total %.1f MiB\n", name.c_str(), double(total) / 1024);
            for (const char *kind : {"anonymous", "gl_driver", "qt", "own_code", "other_files"}) {
                const auto it = kb.find(kind);
                std::printf("%s_rss_%s %.1f MiB\n", name.c_str(), kind, double(it == kb.end() ? 0 : it->second) / 1024);
            }
            if (idleSeconds > 0) {
                const auto before = contextSwitches(pid);
                probe::sleepMs(idleSeconds * 1000);
                const auto after = contextSwitches(pid);
                long all = 0, ui = 0;
                for (const Task &a : after) {
                    long prev = 0;
                    for (const Task &b : before) {
                        if (b.tid == a.tid)
                            prev = b.switches;
                    }
                    all += a.switches - prev;
                    if (a.tid == pid)
                        ui += a.switches - prev;
                }
                std::printf("%s_idle_wakeups %.1f per_s\n", name.c_str(), double(all) / idleSeconds);
                std::printf("%s_idle_wakeups_ui_thread %.1f per_s\n", name.c_str(), double(ui) / idleSeconds);
            }
        }
        probe::stop(*started);
    }
    std::printf("%s_window_mapped %.0f ms\n", name.c_str(), probe::median(mapped));
    std::printf("%s_first_content %.0f ms (%.0f-%.0f)\n", name.c_str(), probe::median(content), probe::least(content),
                probe::greatest(content));
    if (list)
        std::printf("%s_list_shown %.0f ms (%.0f-%.0f)\n", name.c_str(), probe::median(listShown),
                    probe::least(listShown), probe::greatest(listShown));
    std::printf("%s_content_settled %.0f ms (%.0f-%.0f)\n", name.c_str(), probe::median(settled),
                probe::least(settled), probe::greatest(settled));
    std::printf("%s_first_content_cold_caches %.0f ms\n", name.c_str(), coldContent);
    std::printf("%s_content_settled_cold_caches %.0f ms\n", name.c_str(), coldSettled);
    fs::remove_all(cacheDir);
    return 0;
}
