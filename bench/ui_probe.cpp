// Drives the real program under the X display in DISPLAY with real input (XTEST) and times what
// the user sees: the window's picture, read as the X server holds it. Each run starts the program
// on a fresh copy of a data folder and waits until its window has settled. Scenarios:
//
//   keys    Types words into the search field (clicked first), each erased again key by key before
//           the next. For each key: the time until the watched part of the window shows the
//           new list (its last change before it stays still for 300 ms; the text field itself,
//           whose caret blinks, is outside that part), and until its first change. Keys are told
//           apart as the first key after the start, the first key of a later search, the later
//           keys, and the Backspace that empties the field (back to the whole list). The CPU time
//           the program's UI thread used meanwhile tells its own work from waiting.
//   tab     Opens a tab with a click on the bottom bar, then scrolls its list with the wheel down
//           and up again. Reports the time until the tab has settled and the longest stall of the
//           program's UI thread while opening and while scrolling (ui_lag_monitor).
//   ingest  Opens a tab, clicks its add button and answers the file dialog (portal_stub, the
//           desktop's file chooser portal) with every file of a folder. Reports the time from the
//           dialog's answer until the window has settled, the longest UI-thread stall meanwhile,
//           the resident memory before, at its peak and some seconds after, and how many items the
//           library's index holds afterwards.
//
// Prints one line per figure, "<name>_<figure> <median> <unit> (<least>-<greatest>)" over the runs.
//
// Usage: ui_probe <scenario> [options] <data folder> <program> [args...]
//   --name NAME           figure names' prefix
//   --runs N              runs (each a new start of the program)
//   --click X,Y           keys: the search field; tab, ingest: the tab's cell in the bottom bar
//   --watch X,Y,W,H       keys: the part of the window that shows the list (W or H 0: to the edge)
//   --words W1,W2,...     keys: the searches of a run, typed one after the other (ASCII)
//   --scroll X,Y          tab: where the wheel turns; --steps N: wheel steps each way
//   --add X,Y             ingest: the add button
//   --portal PATH --files FOLDER   ingest: portal_stub and the folder it answers with
//   --monitor PATH        tab, ingest: the ui_lag_monitor library
//   --after SECONDS       ingest: when memory is read again after the window settled
//   --stalls 1            tab, ingest: print each stall over 16 ms and when it began (stderr)
//   --each 1              keys: print each key (its kind, the text typed so far, its times, how
//                         many times the picture changed, the UI thread's CPU) to stderr
#include "x11_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace probe;

namespace {

struct Options {
    std::string scenario;
    std::string name = "ui";
    int runs = 5;
    int clickX = 0, clickY = 0;
    Region watch;
    std::vector<std::string> words{"ord", "con", "he", "sh", "pr"};
    int scrollX = 0, scrollY = 0;
    int steps = 30;
    int addX = 0, addY = 0;
    std::string portal, files, monitor;
    double afterSeconds = 20;
    fs::path data;
    std::vector<std::string> program;
};

bool parsePair(const char *text, int *a, int *b) { return std::sscanf(text, "%d,%d", a, b) == 2; }

void printFigure(const Options &o, const char *figure, const std::vector<double> &v, const char *unit)
{
    if (v.empty())
        return;
    std::printf("%s_%s %.1f %s (%.1f-%.1f)\n", o.name.c_str(), figure, median(v), unit, least(v), greatest(v));
    std::fflush(stdout);
}

// Set by --stalls: every stall over a frame is printed to stderr, with its time from the start of
// the phase measured.
bool g_printStalls = false;
// Set by --each: every key is printed to stderr.
bool g_printKeys = false;

// The UI-thread stalls that overlapped [from, to], from the monitor's log: the longest, and the
// longest the thread spent working (not waiting for a processor or a lock).
struct Stalls {
    double longest = 0;
    double longestWorked = 0;
};

Stalls stalls(const std::string &log, Clock::time_point from, Clock::time_point to)
{
    const auto ns = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    std::ifstream in(log);
    long long posted = 0, waited = 0, worked = 0;
    Stalls out;
    while (in >> posted >> waited >> worked) {
        if (posted + waited >= ns(from) && posted <= ns(to)) {
            out.longest = std::max(out.longest, double(waited) / 1e6);
            out.longestWorked = std::max(out.longestWorked, double(std::min(worked, waited)) / 1e6);
            if (g_printStalls && waited > 16'000'000)
                std::fprintf(stderr, "stall %.1f ms (%.1f ms working) at %.1f ms\n", double(waited) / 1e6,
                             double(worked) / 1e6, double(posted - ns(from)) / 1e6);
        }
    }
    return out;
}

// The program started and its window settled; nothing on failure (with a message).
struct Session {
    Started started;
    xcb_window_t window = XCB_WINDOW_NONE;
};

std::optional<Session> open(Display &x, const Options &o, const fs::path &cache, const std::vector<std::string> &env)
{
    const std::optional<Started> started = start(o.data, cache, o.program, env);
    if (!started)
        return std::nullopt;
    Session s{*started};
    while (!s.window && msSince(s.started.at) < 30000 && running(s.started.pid)) {
        s.window = x.findWindow(uint32_t(s.started.pid));
        sleepMs(5);
    }
    if (!s.window || settle(x, s.window, s.started.pid, {}, 1000, 30000, s.started.at) < 0) {
        std::fprintf(stderr, "ui_probe: %s did not show a settled window\n", o.program[0].c_str());
        stop(s.started);
        return std::nullopt;
    }
    return s;
}

// One key's effect on the watched part: the time of its first and of its last change.
struct KeyTiming {
    double first = -1;
    double complete = -1;
    double uiCpu = -1;  // the UI thread's CPU time from the key until the picture was still
    int changes = 0;    // how often the picture changed meanwhile
    double at = 0;      // when the key was sent, in seconds of the monotonic clock (as perf's -k CLOCK_MONOTONIC)
};

KeyTiming timeKey(Display &x, const Session &s, Region watch, uint32_t keysym)
{
    const uint64_t before = x.read(s.window, watch).hash;
    const double cpu0 = uiThreadCpuMs(s.started.pid);
    const Clock::time_point t0 = Clock::now();
    x.key(keysym);
    KeyTiming t;
    t.at = std::chrono::duration<double>(t0.time_since_epoch()).count();
    uint64_t last = before;
    while (msSince(t0) < 5000) {
        const Picture p = x.read(s.window, watch);
        const double now = msSince(t0);
        if (p.hash != last) {
            if (t.first < 0)
                t.first = now;
            t.complete = now;
            last = p.hash;
            ++t.changes;
        }
        // Still for 300 ms after a change (or 1 s without any): done.
        if ((t.complete >= 0 && now - t.complete >= 300) || (t.complete < 0 && now >= 1000))
            break;
        sleepMs(0.5);
    }
    t.uiCpu = uiThreadCpuMs(s.started.pid) - cpu0;
    return t;
}

int keys(const Options &o)
{
    Display x;
    if (!x.open())
        return 1;
    const fs::path cache = makeTempDir("quipstow-probe-cache");
    std::map<std::string, std::vector<double>> complete, first, cpu;
    int unchanged = 0;
    for (int run = 0; run < o.runs; ++run) {
        const std::optional<Session> s = open(x, o, cache, {});
        if (!s)
            return 1;
        x.click(s->window, o.clickX, o.clickY);
        sleepMs(500);
        std::string typed;
        for (size_t round = 0; round < o.words.size(); ++round) {
            const std::string &word = o.words[round];
            std::vector<std::pair<std::string, uint32_t>> sequence;
            for (size_t i = 0; i < word.size(); ++i)
                sequence.push_back({i == 0 ? (round == 0 ? "first_after_start" : "first") : "later",
                                    uint32_t(static_cast<unsigned char>(word[i]))});
            for (size_t i = 0; i < word.size(); ++i)
                sequence.push_back({i + 1 == word.size() ? "clear" : "later", 0xff08 /* BackSpace */});
            for (const auto &[kind, keysym] : sequence) {
                const KeyTiming t = timeKey(x, *s, o.watch, keysym);
                if (keysym == 0xff08)
                    typed.pop_back();
                else
                    typed.push_back(char(keysym));
                if (g_printKeys)
                    std::fprintf(stderr, "key run %d %-17s \"%s\" %.1f ms (first change %.1f ms, %d changes) %.1f ms CPU at %.6f\n",
                                 run, kind.c_str(), typed.c_str(), t.complete, t.first, t.changes, t.uiCpu, t.at);
                if (t.complete < 0) {
                    ++unchanged;
                    continue;
                }
                complete[kind].push_back(t.complete);
                first[kind].push_back(t.first);
                cpu[kind].push_back(t.uiCpu);
                sleepMs(150);
            }
        }
        stop(s->started);
    }
    for (const char *kind : {"first_after_start", "first", "later", "clear"}) {
        printFigure(o, kind, complete[kind], "ms");
        printFigure(o, (std::string(kind) + "_first_change").c_str(), first[kind], "ms");
        printFigure(o, (std::string(kind) + "_ui_thread_cpu").c_str(), cpu[kind], "ms");
    }
    std::vector<double> all;
    for (const auto &[kind, v] : complete)
        all.insert(all.end(), v.begin(), v.end());
    std::printf("%s_slowest_key %.1f ms\n", o.name.c_str(), greatest(all));
    std::printf("%s_keys_without_change %d keys\n", o.name.c_str(), unchanged);
    fs::remove_all(cache);
    return 0;
}

std::vector<std::string> monitorEnv(const Options &o, const std::string &log)
{
    if (o.monitor.empty())
        return {};
    return {"LD_PRELOAD=" + o.monitor, "QUIPSTOW_LAG_LOG=" + log};
}

int tab(const Options &o)
{
    Display x;
    if (!x.open())
        return 1;
    const fs::path cache = makeTempDir("quipstow-probe-cache");
    std::vector<double> openMs, openStall, openWorked, scrollStall, scrollWorked;
    for (int run = 0; run < o.runs; ++run) {
        const std::string log = (cache / ("lag-" + std::to_string(run))).string();
        const std::optional<Session> s = open(x, o, cache, monitorEnv(o, log));
        if (!s)
            return 1;
        sleepMs(500);
        const Clock::time_point t0 = Clock::now();
        x.click(s->window, o.clickX, o.clickY);
        const double opened = settle(x, s->window, s->started.pid, {}, 500, 20000, t0);
        openMs.push_back(opened);
        const Stalls opening = stalls(log, t0, Clock::now());
        openStall.push_back(opening.longest);
        openWorked.push_back(opening.longestWorked);
        // Away from the bar, onto the list, then the wheel: down, and back up.
        x.movePointer(s->window, o.scrollX, o.scrollY);
        sleepMs(300);
        const Clock::time_point s0 = Clock::now();
        for (int i = 0; i < 2 * o.steps; ++i) {
            x.click(s->window, o.scrollX, o.scrollY, i < o.steps ? 5 : 4);
            sleepMs(25);
        }
        sleepMs(500);
        const Stalls scrolling = stalls(log, s0, Clock::now());
        scrollStall.push_back(scrolling.longest);
        scrollWorked.push_back(scrolling.longestWorked);
        stop(s->started);
    }
    printFigure(o, "open", openMs, "ms");
    printFigure(o, "open_longest_stall", openStall, "ms");
    printFigure(o, "open_longest_stall_working", openWorked, "ms");
    printFigure(o, "scroll_longest_stall", scrollStall, "ms");
    printFigure(o, "scroll_longest_stall_working", scrollWorked, "ms");
    fs::remove_all(cache);
    return 0;
}

// Items in a library index (its "file" keys).
int indexItems(const fs::path &index)
{
    std::ifstream in(index);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (size_t at = text.find("\"file\":"); at != std::string::npos; at = text.find("\"file\":", at + 1))
        ++n;
    return n;
}

int ingest(const Options &o)
{
    Display x;
    if (!x.open())
        return 1;
    const fs::path cache = makeTempDir("quipstow-probe-cache");
    std::vector<double> doneMs, stall, stallWorked, before, peak, after, items;
    for (int run = 0; run < o.runs; ++run) {
        // The portal first, so that the program finds it.
        const fs::path answers = cache / "portal.out";
        fs::remove(answers);
        const std::vector<std::string> portalArgs{o.portal, o.files};
        const std::optional<Started> portal = start({}, cache, portalArgs, {}, answers.string());
        if (!portal)
            return 1;
        const auto portalSays = [&answers](const char *word) -> std::optional<long long> {
            std::ifstream in(answers);
            std::string w;
            long long value = 0;
            while (in >> w) {
                if (w == "ready" && !std::strcmp(word, "ready"))
                    return 0;
                if (w == "answered" && in >> value && !std::strcmp(word, "answered"))
                    return value;
            }
            return std::nullopt;
        };
        for (int i = 0; i < 500 && !portalSays("ready"); ++i)
            sleepMs(10);
        if (!portalSays("ready")) {
            std::fprintf(stderr, "ui_probe: the portal did not start\n");
            stop(*portal);
            return 1;
        }
        const std::string log = (cache / ("lag-" + std::to_string(run))).string();
        const std::optional<Session> s = open(x, o, cache, monitorEnv(o, log));
        if (!s) {
            stop(*portal);
            return 1;
        }
        x.click(s->window, o.clickX, o.clickY);
        settle(x, s->window, s->started.pid, {}, 1000, 20000, Clock::now());
        before.push_back(double(residentKb(s->started.pid)) / 1024);
        x.click(s->window, o.addX, o.addY);
        std::optional<long long> answered;
        for (int i = 0; i < 1000 && !answered; ++i) {
            answered = portalSays("answered");
            sleepMs(5);
        }
        if (!answered) {
            std::fprintf(stderr, "ui_probe: the file dialog was not asked for\n");
            stop(s->started);
            stop(*portal);
            return 1;
        }
        const Clock::time_point t0{std::chrono::nanoseconds(*answered)};
        // Settled: the picture still for 2 s; memory read all along.
        double last = -1, highest = 0;
        uint64_t hash = 0;
        while (msSince(t0) < 180000 && running(s->started.pid)) {
            const Picture p = x.read(s->window);
            if (last < 0 || p.hash != hash) {
                last = msSince(t0);
                hash = p.hash;
            }
            highest = std::max(highest, double(residentKb(s->started.pid)) / 1024);
            if (msSince(t0) - last >= 2000)
                break;
            sleepMs(20);
        }
        doneMs.push_back(last);
        const Stalls adding = stalls(log, t0, t0 + std::chrono::milliseconds(long(last)));
        stall.push_back(adding.longest);
        stallWorked.push_back(adding.longestWorked);
        for (double waited = 0; waited < o.afterSeconds * 1000; waited += 100) {
            highest = std::max(highest, double(residentKb(s->started.pid)) / 1024);
            sleepMs(100);
        }
        peak.push_back(highest);
        after.push_back(double(residentKb(s->started.pid)) / 1024);
        items.push_back(indexItems(s->started.dir / "data" / "Quipstow" / "image_library.json"));
        stop(s->started);
        stop(*portal);
    }
    printFigure(o, "all_shown", doneMs, "ms");
    printFigure(o, "longest_stall", stall, "ms");
    printFigure(o, "longest_stall_working", stallWorked, "ms");
    printFigure(o, "rss_before", before, "MiB");
    printFigure(o, "rss_peak", peak, "MiB");
    printFigure(o, ("rss_after_" + std::to_string(int(o.afterSeconds)) + "s").c_str(), after, "MiB");
    printFigure(o, "items_in_index", items, "items");
    fs::remove_all(cache);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s keys|tab|ingest [options] <data folder> <program> [args...]\n", argv[0]);
        return 2;
    }
    o.scenario = argv[1];
    int i = 2;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        bool ok = true;
        if (key == "--name")
            o.name = value;
        else if (key == "--runs")
            o.runs = std::max(1, std::atoi(value));
        else if (key == "--click")
            ok = parsePair(value, &o.clickX, &o.clickY);
        else if (key == "--watch")
            ok = std::sscanf(value, "%d,%d,%d,%d", &o.watch.x, &o.watch.y, &o.watch.width, &o.watch.height) == 4;
        else if (key == "--words") {
            o.words.clear();
            std::stringstream list(value);
            for (std::string word; std::getline(list, word, ',');)
                if (!word.empty())
                    o.words.push_back(word);
            ok = !o.words.empty();
        }
        else if (key == "--scroll")
            ok = parsePair(value, &o.scrollX, &o.scrollY);
        else if (key == "--steps")
            o.steps = std::max(1, std::atoi(value));
        else if (key == "--add")
            ok = parsePair(value, &o.addX, &o.addY);
        else if (key == "--portal")
            o.portal = value;
        else if (key == "--files")
            o.files = value;
        else if (key == "--monitor")
            o.monitor = value;
        else if (key == "--after")
            o.afterSeconds = std::atof(value);
        else if (key == "--stalls")
            g_printStalls = std::atoi(value) != 0;
        else if (key == "--each")
            g_printKeys = std::atoi(value) != 0;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "ui_probe: bad option %s %s\n", key.c_str(), value);
            return 2;
        }
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "ui_probe: a data folder and a program are needed\n");
        return 2;
    }
    o.data = argv[i];
    o.program.assign(argv + i + 1, argv + argc);
    if (o.scenario == "keys")
        return keys(o);
    if (o.scenario == "tab")
        return tab(o);
    if (o.scenario == "ingest" && !o.portal.empty() && !o.files.empty())
        return ingest(o);
    std::fprintf(stderr, "ui_probe: unknown scenario %s (ingest needs --portal and --files)\n", o.scenario.c_str());
    return 2;
}
