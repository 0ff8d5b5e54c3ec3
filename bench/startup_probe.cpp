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
// Usage: startup_probe [--runs N] [--idle SECONDS] [--name NAME] <data folder> <program> [args...]
// The data folder is copied to a new folder for every run and becomes XDG_DATA_HOME; the cache
// folder is kept across the runs, and one run more than asked goes first to fill it.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

std::optional<uint32_t> windowPid(xcb_connection_t *c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> pid;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        pid = *static_cast<uint32_t *>(xcb_get_property_value(r));
    free(r);
    return pid;
}

bool viewable(xcb_connection_t *c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool ok = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    free(a);
    return ok;
}

// The viewable window of the process, among the root's children and grandchildren (a window
// manager puts the program's window into a frame).
xcb_window_t findWindow(xcb_connection_t *c, xcb_window_t root, uint32_t pid, xcb_atom_t pidAtom, int depth = 0)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n && !found; ++i) {
        if (windowPid(c, children[i], pidAtom) == pid && viewable(c, children[i]))
            found = children[i];
        else if (depth == 0)
            found = findWindow(c, children[i], pid, pidAtom, 1);
    }
    free(tree);
    return found;
}

// The window's picture: whether it holds more than one colour, and a hash of it. The part of the
// window on the screen is read from the root window (GetImage on a window fails when it reaches
// past the screen).
struct Picture {
    bool content = false;
    uint64_t hash = 0;
};

Picture readPicture(xcb_connection_t *c, xcb_window_t root, xcb_window_t w)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    xcb_get_geometry_reply_t *screen = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    Picture picture;
    if (g && screen && at) {
        const int x0 = std::max<int>(0, at->dst_x), y0 = std::max<int>(0, at->dst_y);
        const int x1 = std::min<int>(screen->width, at->dst_x + g->width);
        const int y1 = std::min<int>(screen->height, at->dst_y + g->height);
        if (x1 - x0 >= 2 && y1 - y0 >= 2) {
            xcb_get_image_reply_t *img =
                xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x0), int16_t(y0),
                                                  uint16_t(x1 - x0), uint16_t(y1 - y0), ~0u),
                                    nullptr);
            const int len = img ? xcb_get_image_data_length(img) : 0;
            if (img && img->depth >= 24 && len >= 4) {
                const auto *px = reinterpret_cast<const uint32_t *>(xcb_get_image_data(img));
                const uint32_t first = px[0] & 0xFFFFFF;
                uint64_t hash = 1469598103934665603ull;
                for (int i = 0; i < len / 4; ++i) {
                    const uint32_t rgb = px[i] & 0xFFFFFF;
                    picture.content = picture.content || rgb != first;
                    hash = (hash ^ rgb) * 1099511628211ull;
                }
                picture.hash = hash;
            }
            free(img);
        }
    }
    free(g);
    free(screen);
    free(at);
    return picture;
}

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

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    double idleSeconds = 10;
    std::string name = "startup";
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle"))
            idleSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--name"))
            name = argv[i + 1];
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: %s [--runs N] [--idle SECONDS] [--name NAME] <data folder> <program> [args...]\n",
                     argv[0]);
        return 2;
    }
    const fs::path dataTemplate = argv[i];
    const std::string program = argv[i + 1];
    std::vector<char *> programArgs(argv + i + 1, argv + argc);
    programArgs.push_back(nullptr);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const char *tmp = std::getenv("TMPDIR");

    // One cache folder for every run, as a user's: the first run (not counted, reported as the
    // cold start) fills the GL driver's and Qt's shader caches that the later starts find.
    std::string cachePattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quipstow-probe-cache.XXXXXX";
    if (!mkdtemp(cachePattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path cacheDir = cachePattern;
    double coldContent = -1, coldSettled = -1;
    std::vector<double> mapped, content, settled;
    for (int run = -1; run < runs; ++run) {
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quipstow-probe.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        const fs::path dir = pattern;
        fs::copy(dataTemplate, dir / "data", fs::copy_options::recursive);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("XDG_DATA_HOME=", 0) && kv.rfind("XDG_CONFIG_HOME=", 0) && kv.rfind("XDG_CACHE_HOME=", 0))
                env.push_back(kv);
        }
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        env.push_back("XDG_CACHE_HOME=" + cacheDir.string());
        std::vector<char *> envp;
        for (std::string &kv : env)
            envp.push_back(kv.data());
        envp.push_back(nullptr);

        const Clock::time_point t0 = Clock::now();
        pid_t pid = 0;
        // The program's own output would mix with the figures.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, programArgs.data(), envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        xcb_window_t window = XCB_WINDOW_NONE;
        double tMapped = -1, tContent = -1, tSettled = -1;
        uint64_t lastHash = 0;
        while (msSince(t0) < 30000) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                std::fprintf(stderr, "startup_probe: the program ended early\n");
                return 1;
            }
            if (!window) {
                window = findWindow(c, root, uint32_t(pid), pidAtom);
                if (window)
                    tMapped = msSince(t0);
            }
            // After the first content: the last change of the picture before it stays the same
            // for a second (a busy indicator keeps changing it until the content is complete).
            if (window) {
                const Picture picture = readPicture(c, root, window);
                if (picture.content && tContent < 0)
                    tContent = msSince(t0);
                if (tContent >= 0 && (tSettled < 0 || picture.hash != lastHash)) {
                    tSettled = msSince(t0);
                    lastHash = picture.hash;
                }
                if (tSettled >= 0 && msSince(t0) - tSettled > 1000)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(window ? 4 : 2));
        }
        if (tContent < 0) {
            std::fprintf(stderr, "startup_probe: no content within 30 s\n");
            stop(pid);
            return 1;
        }
        if (run < 0) {
            coldContent = tContent;
            coldSettled = tSettled;
        } else {
            mapped.push_back(tMapped);
            content.push_back(tContent);
            settled.push_back(tSettled);
        }

        if (run == runs - 1) {
            // Let start-up work behind the first frame finish before measuring.
            std::this_thread::sleep_for(std::chrono::seconds(3));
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
                std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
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
        stop(pid);
        fs::remove_all(dir);
    }
    std::printf("%s_window_mapped %.0f ms\n", name.c_str(), median(mapped));
    std::printf("%s_first_content %.0f ms\n", name.c_str(), median(content));
    std::printf("%s_content_settled %.0f ms\n", name.c_str(), median(settled));
    std::printf("%s_first_content_cold_caches %.0f ms\n", name.c_str(), coldContent);
    std::printf("%s_content_settled_cold_caches %.0f ms\n", name.c_str(), coldSettled);
    fs::remove_all(cacheDir);
    xcb_disconnect(c);
    return 0;
}
