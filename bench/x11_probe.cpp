/*
 * Starts a program on its own folders, finds its window through the X server, sends it input and
 * measures when its picture comes to rest. start() hands back the process and run folder that
 * stop() later ends and removes. A Display must be opened before any other call, since open() sets
 * the connection, root window and pid atom that the lookups, reads and input share. findWindow()
 * turns the pid into the window id they take, and settle() ties both halves together by polling
 * read() while running() says the process lives. Failures come back as -1, an empty optional, a
 * zero window or a blank picture, not as exceptions thrown here.
 */
#include "x11_probe.h"

#include <xcb/shm.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; start() copies the list for the child.
extern char **environ;

namespace probe {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// Taken by value because sorting would otherwise reorder the caller's samples. With an even count
// the upper of the two middle samples is returned, not their mean: 4, 1, 3, 2 sorts to 1, 2, 3, 4,
// and index 4 / 2 = 2 gives 3.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// On an empty range min_element returns end(), which must not be read, hence the test first.
double least(const std::vector<double> &v) { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); }

double greatest(const std::vector<double> &v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

namespace {

// The 0 is only_if_exists: a name the server does not know yet is created, so XCB_ATOM_NONE comes
// back only when the request fails.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Asks for one 32-bit unit. A window without the property still gets a reply, but with format 0
// and no data, so format and length are both checked before the value is read.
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

// Viewable means that the window and all its ancestors are mapped. Input-only windows are refused
// because they have no picture to read.
bool viewable(xcb_connection_t *c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool ok = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    free(a);
    return ok;
}

// Where the window's top left corner is on the screen.
std::optional<std::pair<int, int>> origin(xcb_connection_t *c, xcb_window_t w, xcb_window_t root)
{
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    if (!at)
        return std::nullopt;
    const std::pair<int, int> p{at->dst_x, at->dst_y};
    free(at);
    return p;
}

}  // namespace

// The server is asked to detach while there is still a connection to ask over; then this side's
// mapping goes, and the connection last.
Display::~Display()
{
    if (m_c && m_shmSeg)
        xcb_shm_detach(m_c, m_shmSeg);
    if (m_shm)
        shmdt(m_shm);
    if (m_c)
        xcb_disconnect(m_c);
}

bool Display::open()
{
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the destructor disconnects in that case too.
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c)) {
        std::fprintf(stderr, "probe: no X display\n");
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    m_root = screen->root;
    m_pidAtom = atom(m_c, "_NET_WM_PID");
    // Pictures come through shared memory where the server offers it: a read then costs the
    // server one copy instead of a transfer over the socket, and disturbs the program less.
    xcb_shm_query_version_reply_t *shm = xcb_shm_query_version_reply(m_c, xcb_shm_query_version(m_c), nullptr);
    if (shm) {
        // Room for the whole screen at 4 bytes a pixel: 1920 x 1080 needs 8,294,400 bytes. The
        // segment is made once and reused by each read.
        m_shmSize = size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
        m_shmId = shmget(IPC_PRIVATE, m_shmSize, IPC_CREAT | 0600);
        if (m_shmId >= 0) {
            m_shm = static_cast<uint8_t *>(shmat(m_shmId, nullptr, 0));
            m_shmSeg = xcb_generate_id(m_c);
            // The last 0 means not read-only: the server has to write the pictures into the
            // segment.
            xcb_shm_attach(m_c, m_shmSeg, uint32_t(m_shmId), 0);
            xcb_flush(m_c);
            // Marked for removal at once: it goes when both sides have let go of it.
            shmctl(m_shmId, IPC_RMID, nullptr);
        }
        free(shm);
    }
    return true;
}

// Looks at the children of the root (depth 0) and at their children (depth 1), and no deeper:
// enough for a window that is either directly under the root or inside one frame. The search stops
// at the first match; the server lists siblings from the bottom of the stack up, so a lower one
// wins over a higher one.
xcb_window_t Display::find(xcb_window_t parent, uint32_t pid, int depth)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, parent), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n && !found; ++i) {
        if (windowPid(m_c, children[i], m_pidAtom) == pid && viewable(m_c, children[i]))
            found = children[i];
        else if (depth == 0)
            found = find(children[i], pid, 1);
    }
    free(tree);
    return found;
}

xcb_window_t Display::findWindow(uint32_t pid) { return find(m_root, pid, 0); }

std::optional<std::pair<int, int>> Display::size(xcb_window_t window)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
    if (!g)
        return std::nullopt;
    const std::pair<int, int> s{g->width, g->height};
    free(g);
    return s;
}

// Returns the default picture (no content, hash 0) when the window is gone, when less than 2 x 2
// pixels of the region are on the screen, or when the image request fails. Since the pixels come
// from the root, a window lying over this one is part of the picture.
Picture Display::read(xcb_window_t window, Region region)
{
    Picture picture;
    const auto s = size(window);
    const auto at = origin(m_c, window, m_root);
    // The root's size is asked for on each read, so the clipping below follows a change of screen
    // size.
    xcb_get_geometry_reply_t *screen = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_root), nullptr);
    if (!s || !at || !screen) {
        free(screen);
        return picture;
    }
    // In a window 600 high, y = -40 gives top = 560, and a height of 0 then becomes 600 - 560 =
    // 40, the strip along the bottom edge.
    const int top = region.y < 0 ? s->second + region.y : region.y;
    const int width = region.width > 0 ? region.width : s->first - region.x;
    const int height = region.height > 0 ? region.height : s->second - top;
    // The part on the screen, read from the root window (GetImage on a window fails when it
    // reaches past the screen).
    const int x0 = std::max<int>(0, at->first + region.x), y0 = std::max<int>(0, at->second + top);
    const int x1 = std::min<int>(screen->width, at->first + region.x + width);
    const int y1 = std::min<int>(screen->height, at->second + top + height);
    free(screen);
    if (x1 - x0 < 2 || y1 - y0 < 2)
        return picture;
    // Needs at least one pixel, because px[0] is the colour the others are compared with. The mask
    // drops the top byte, which is not part of the colour, so a difference there counts neither as
    // content nor as a change. Multiplying after each xor makes the hash depend on the order of
    // the pixels as well as their values; it wraps at 64 bits.
    const auto take = [&picture](const uint32_t *px, size_t count) {
        const uint32_t first = px[0] & 0xFFFFFF;
        uint64_t hash = 1469598103934665603ull;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = px[i] & 0xFFFFFF;
            picture.content = picture.content || rgb != first;
            hash = (hash ^ rgb) * 1099511628211ull;
        }
        picture.hash = hash;
    };
    const size_t pixels = size_t(x1 - x0) * size_t(y1 - y0);
    // The segment was sized by the screen as it was in open(); a larger picture takes the socket
    // path below.
    if (m_shm && pixels * 4 <= m_shmSize) {
        // The pixels are in the segment once the reply has arrived, so m_shm is read only after
        // waiting for it. The next read overwrites them.
        xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
            m_c,
            xcb_shm_get_image(m_c, m_root, int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSeg, 0),
            nullptr);
        if (r && r->depth >= 24)
            take(reinterpret_cast<const uint32_t *>(m_shm), pixels);
        free(r);
        return picture;
    }
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        m_c,
        xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x0), int16_t(y0), uint16_t(x1 - x0),
                      uint16_t(y1 - y0), ~0u),
        nullptr);
    const int len = img ? xcb_get_image_data_length(img) : 0;
    if (img && img->depth >= 24 && len >= 4)
        take(reinterpret_cast<const uint32_t *>(xcb_get_image_data(img)), size_t(len) / 4);
    free(img);
    return picture;
}

// The key table is fetched anew on each call, so a changed keyboard layout is followed. A keysym
// can sit on several keys; the first is taken, and 0 means no key has it.
uint8_t Display::keycode(uint32_t keysym)
{
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(m_c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, keysym);
    const uint8_t code = codes ? codes[0] : 0;
    free(codes);
    xcb_key_symbols_free(syms);
    return code;
}

// Only queues the event; the caller flushes once its sequence is complete. The time argument is a
// delay, here none, and the root and position do not matter for keys and buttons.
void Display::fake(uint8_t type, uint8_t detail)
{
    xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void Display::key(uint32_t keysym, bool control)
{
    const uint8_t code = keycode(keysym);
    // When no key carries Control_L this is 0 and the key is sent without it.
    const uint8_t ctrl = control ? keycode(0xffe3 /* Control_L */) : 0;
    if (ctrl)
        fake(XCB_KEY_PRESS, ctrl);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    if (ctrl)
        fake(XCB_KEY_RELEASE, ctrl);
    xcb_flush(m_c);
}

void Display::movePointer(xcb_window_t window, int x, int y)
{
    const auto at = origin(m_c, window, m_root);
    if (!at)
        return;
    // Detail 0 makes the motion absolute, so the window's origin is added to get a point on the
    // root.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at->first + x),
                        int16_t(at->second + y), 0);
    xcb_flush(m_c);
}

void Display::click(xcb_window_t window, int x, int y, int button)
{
    // The server handles one connection's requests in order, so the pointer has moved before the
    // button goes down.
    movePointer(window, x, y);
    fake(XCB_BUTTON_PRESS, uint8_t(button));
    fake(XCB_BUTTON_RELEASE, uint8_t(button));
    xcb_flush(m_c);
}

fs::path makeTempDir(const char *prefix)
{
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the X's, so it needs a writable string, which is then
    // the result. An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return pattern;
}

// argv[0] must be there and be a path, as posix_spawn does not search PATH. Once the folder
// exists, the failures handled below remove it before returning, so the caller has something to
// stop() only when a value comes back.
std::optional<Started> start(const fs::path &dataTemplate, const fs::path &cacheDir, const std::vector<std::string> &argv,
                             const std::vector<std::string> &extraEnv, const std::string &log)
{
    const fs::path dir = makeTempDir("quipstow-probe");
    if (dir.empty())
        return std::nullopt;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    if (!dataTemplate.empty()) {
        // Picture folders are linked, not copied: the program never writes into a stored picture.
        std::error_code ec;
        fs::create_directories(dir / "data", ec);
        for (const auto &entry : fs::directory_iterator(dataTemplate, ec)) {
            const std::string name = entry.path().filename();
            const bool pictures = entry.is_directory() && (name == "image_library" || name == "images");
            // Hard links cannot cross file systems, so the temporary folder has to be on the same
            // one as the template's pictures; otherwise the copy fails and the start is given up.
            fs::copy(entry.path(), dir / "data" / name,
                     fs::copy_options::recursive
                         | (pictures ? fs::copy_options::create_hard_links : fs::copy_options::none),
                     ec);
            if (ec) {
                std::fprintf(stderr, "probe: cannot copy %s: %s\n", entry.path().c_str(), ec.message().c_str());
                fs::remove_all(dir, ec);
                return std::nullopt;
            }
        }
        // Inherited entries go first, because a lookup in an environment with duplicates usually
        // finds the earlier one. rfind at position 0 returns 0 only for a prefix, so the ! marks a
        // match.
        std::erase_if(env, [](const std::string &kv) {
            return !kv.rfind("XDG_DATA_HOME=", 0) || !kv.rfind("XDG_CONFIG_HOME=", 0) || !kv.rfind("XDG_CACHE_HOME=", 0);
        });
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        // The cache folder belongs to the caller and lies outside the run's folder, so stop()
        // leaves it for the next run.
        env.push_back("XDG_CACHE_HOME=" + cacheDir.string());
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // envp and argp point into the strings of env and args, so neither vector may change from here
    // until the spawn. Both arrays end with a null pointer.
    std::vector<char *> envp;
    for (std::string &kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (std::string &a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    // The program's own output would mix with the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = log.empty() ? std::string("/dev/null") : log;
    // Output and errors are opened separately on one path; O_APPEND keeps them from overwriting
    // each other.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const Clock::time_point at = Clock::now();
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns the error number itself, so errno is not consulted.
        std::fprintf(stderr, "probe: cannot start %s: %s\n", argp[0], std::strerror(spawned));
        std::error_code ec;
        fs::remove_all(dir, ec);
        return std::nullopt;
    }
    return Started{pid, dir, at};
}

// Works for children of this process only. The call that first sees the end also collects the
// child and discards its status; later calls get -1, which reads as not running too.
bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

void stop(const Started &started)
{
    kill(started.pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        // Also ends the loop on -1, which is what comes back when running() has already collected
        // the process.
        ended = waitpid(started.pid, nullptr, WNOHANG) != 0;
        if (!ended)
            sleepMs(10);
    }
    if (!ended) {
        kill(started.pid, SIGKILL);
        // Waits without a limit, so the folder is removed only after the process can no longer
        // write into it.
        waitpid(started.pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(started.dir, ec);
}

// Reads a line such as "VmRSS:   12345 kB": the 6 skips the label, and atol passes over the blanks
// and stops before the unit, giving 12345.
long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// On Linux the main thread's id equals the process id, hence the pid twice in the path.
double uiThreadCpuMs(pid_t pid)
{
    // The first field of schedstat: nanoseconds on a CPU.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(stat >> ns))
        return -1;
    return double(ns) / 1e6;
}

// With quietMs = 200, content first seen at 120 ms and a change at 180 ms, the loop goes on until
// about 380 ms and returns 180. The resolution is one pass: a read plus the 4 ms sleep.
double settle(Display &x, xcb_window_t window, pid_t pid, Region region, double quietMs, double timeoutMs,
              Clock::time_point t0)
{
    double last = -1;
    uint64_t hash = 0;
    // The timeout runs from this call, while the result is measured from t0, which may lie
    // earlier.
    const Clock::time_point begin = Clock::now();
    while (msSince(begin) < timeoutMs) {
        if (!running(pid))
            return -1;
        const Picture p = x.read(window, region);
        // last < 0 means no content so far, so the first picture with content counts whatever its
        // hash. A blank or failed read neither starts nor restarts the quiet time.
        if (p.content && (last < 0 || p.hash != hash)) {
            last = msSince(t0);
            hash = p.hash;
        }
        if (last >= 0 && msSince(t0) - last >= quietMs)
            return last;
        sleepMs(4);
    }
    return -1;
}

}  // namespace probe
