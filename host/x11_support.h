#pragma once

#include <QMargins>
#include <QRect>

#include <cstdint>
#include <optional>

class QWindow;
struct xcb_connection_t;

// Small pieces of X11 the host needs beyond what Qt offers. All return nothing (or do nothing)
// when the program does not run on X11.

xcb_connection_t *x11Connection();
uint32_t x11RootWindow();
uint32_t x11Atom(const char *name);

// Asks the window manager to activate a window (_NET_ACTIVE_WINDOW, as asked for by the user).
// timestamp: the X time of the user action (0: now).
void x11RequestActivation(const QWindow *window, uint32_t timestamp);

// The window as the X server has it right now, in Qt's logical pixels: its inside on the
// screen, the frame the window manager puts around it, and whether the window manager holds it
// maximised or full screen.
struct X11WindowFrame {
    QRect inner;
    QMargins extents;
    bool maximizedOrFullScreen = false;
};
std::optional<X11WindowFrame> x11WindowFrame(const QWindow *window);

// Whether the X server renders OpenGL on a GPU for its clients: it offers direct rendering (DRI3
// or DRI2, or NVIDIA's own GLX). Without it (a virtual display such as Xvfb or a VNC server, a
// remote connection, no GPU driver) OpenGL is a CPU rasterizer. Nothing when not on X11.
std::optional<bool> x11HasDirectRendering();
