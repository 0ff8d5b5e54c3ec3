#pragma once

// Helpers shared by the host's tests: calling the host channels from the App's side and running
// outside tools (xclip, xdotool) while this process keeps serving its clipboard.

#include "embedder/method_channel.h"
#include "host/main_host_window.h"

#include "support/await.h"

#include <QColor>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTimer>

namespace hosttest {

inline Value call(MainHostWindow &window, const QString &channel, const QString &method, const Value &args = {})
{
    const MethodChannel ch(channel, window.appMessenger());
    return awaitTask(ch.invokeMethod(method, args), 10000);
}

// True when the host answers "not implemented".
inline bool notImplemented(MainHostWindow &window, const QString &channel, const QString &method,
                           const Value &args = {})
{
    try {
        call(window, channel, method, args);
    } catch (const MissingPluginException &) {
        return true;
    }
    return false;
}

inline Value map(std::initializer_list<std::pair<const char *, Value>> entries)
{
    Value::Map m;
    for (const auto &[k, v] : entries)
        m.emplace_back(Value(k), v);
    return Value(std::move(m));
}

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
};

// Runs a program to its end while this process's event loop keeps running (it may have to
// answer the program's clipboard requests).
inline ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {},
                          bool closeInput = true, int timeoutMs = 10000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    if (closeInput)
        p.closeWriteChannel();
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Reads one target of the CLIPBOARD selection as another program sees it.
inline QByteArray readClipboard(const QString &target)
{
    return runTool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", target, "-o"}).out;
}

inline QStringList clipboardTargets()
{
    return QString::fromUtf8(readClipboard(QStringLiteral("TARGETS"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Makes a picture file of one colour.
inline QString makePicture(const QString &path, int w, int h, QColor colour, const char *format = nullptr)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, format);
    return path;
}

}  // namespace hosttest
