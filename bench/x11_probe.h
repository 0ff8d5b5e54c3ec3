// What the probes that watch the real program under an X display share: starting it on a copy of
// a data folder, finding its window, reading the window's picture, and sending it real input
// through the XTEST extension (the X server delivers it like a keyboard's or a mouse's).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace probe {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0);
void sleepMs(double ms);

// The median of the samples (-1 when there are none), and their least and greatest.
double median(std::vector<double> v);
double least(const std::vector<double> &v);
double greatest(const std::vector<double> &v);

// A part of a window, in the window's coordinates; a width or height of 0 reaches the window's
// edge, a negative y counts from its bottom.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window's picture: whether it holds more than one colour, and a hash of it.
struct Picture {
    bool content = false;
    uint64_t hash = 0;
};

class Display {
public:
    Display() = default;
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Connects to the display in DISPLAY; false (with a message) when there is none.
    bool open();
    xcb_connection_t *connection() const { return m_c; }

    // The viewable window of the process (a window manager puts it into a frame).
    xcb_window_t findWindow(uint32_t pid);
    // The window's size, or nothing when it is gone.
    std::optional<std::pair<int, int>> size(xcb_window_t window);
    // The picture of a part of the window, as far as it is on the screen.
    Picture read(xcb_window_t window, Region region = {});

    // A key pressed and released (a keysym, optionally with Control held).
    void key(uint32_t keysym, bool control = false);
    // The pointer moved to a point of the window, and a button pressed and released there
    // (button 4 and 5 are the wheel's steps up and down).
    void click(xcb_window_t window, int x, int y, int button = 1);
    void movePointer(xcb_window_t window, int x, int y);

private:
    xcb_window_t find(xcb_window_t parent, uint32_t pid, int depth);
    uint8_t keycode(uint32_t keysym);
    void fake(uint8_t type, uint8_t detail);

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    // A shared memory segment the server copies pictures into (MIT-SHM), when it offers one.
    uint32_t m_shmSeg = 0;
    int m_shmId = -1;
    uint8_t *m_shm = nullptr;
    size_t m_shmSize = 0;
};

// The program started on a fresh copy of a data folder (as XDG_DATA_HOME, with a config folder of
// its own and the cache folder given; no data folder: the environment as it is), its output
// discarded unless `log` names a file.
struct Started {
    pid_t pid = 0;
    fs::path dir;          // the run's folder, removed by stop()
    Clock::time_point at;  // just before the process was made
};
std::optional<Started> start(const fs::path &dataTemplate, const fs::path &cacheDir, const std::vector<std::string> &argv,
                             const std::vector<std::string> &extraEnv = {}, const std::string &log = {});
// Ends the program (SIGTERM, then SIGKILL after 3 s) and removes the run's folder.
void stop(const Started &started);
bool running(pid_t pid);

// A new private folder under $TMPDIR (or /tmp), or an empty path.
fs::path makeTempDir(const char *prefix);

// The process's resident memory in KiB (VmRSS), or -1.
long residentKb(pid_t pid);
// The CPU time the process's main (UI) thread has used so far, in milliseconds, or -1.
double uiThreadCpuMs(pid_t pid);

// Waits until the window's picture (in the region) has content and has not changed for `quietMs`,
// and returns the time of its last change, measured from t0; -1 after `timeoutMs` or when the
// program ends.
double settle(Display &x, xcb_window_t window, pid_t pid, Region region, double quietMs, double timeoutMs,
              Clock::time_point t0);

}  // namespace probe
