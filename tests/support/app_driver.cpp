/*
 * Runs a program in a temporary folder and talks to it over a local socket, one line of JSON per
 * command and one per reply. start() builds the environment, launches the process and has
 * connectInspector() ping it until it answers. After that the queries and waits go through send(),
 * while pointer and key input goes through the xdotool tool, so that it takes the path of real
 * input. Waits are built on waitUntil(), which polls. Output read from the process gathers in
 * m_out and m_err until the next start().
 */
#include "support/app_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

AppDriver::AppDriver()
{
    // These folders must exist before the launch, because start() points the program's environment
    // at them.
    for (const char *sub : {"data", "cache", "config", "tmp", "runtime"})
        QDir().mkpath(m_dir.path() + QLatin1Char('/') + QLatin1String(sub));
    // The XDG rules ask that the runtime folder be open to its owner alone.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gives the program a chance to end on terminate(); QProcess's own destructor would kill it
// outright. m_dir is declared first, so the folder is removed last, after the process is gone.
AppDriver::~AppDriver() { stop(); }

QString AppDriver::appDataDir() const { return m_dir.path() + QStringLiteral("/data/Quipstow"); }

void AppDriver::writeDataFile(const QString &name, const QByteArray &bytes) const
{
    // Creates the folder on demand, so files can be laid out before the first start().
    QDir().mkpath(appDataDir());
    QFile f(appDataDir() + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray AppDriver::readDataFile(const QString &name) const
{
    QFile f(appDataDir() + QLatin1Char('/') + name);
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool AppDriver::start(const QStringList &extraEnv)
{
    const QString bin = qEnvironmentVariable("QUIPSTOW_BIN");
    if (bin.isEmpty()) {
        qWarning("AppDriver: QUIPSTOW_BIN is not set");
        return false;
    }
    // A restart begins with empty output, but the folders stay, so a second run finds the data the
    // first one left.
    m_out.clear();
    m_err.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), m_dir.path() + QStringLiteral("/tmp"));
    // Must stay the same path that connectInspector() opens.
    env.insert(QStringLiteral("QUIPSTOW_INSPECTOR"), m_dir.path() + QStringLiteral("/inspector.sock"));
    // No test reaches the real service: without a loopback service of its own, every call (the
    // update check, "Handy Apps") is refused at once on this machine.
    env.insert(QStringLiteral("QUIPSTOW_SERVICE_URL"), QStringLiteral("https://127.0.0.1:9"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // xdotool acts through the X server, so the program has to be an X client.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Applied last, so a test can override the settings above. The split is at the first "=":
    // "A=b=c" sets A to "b=c" and "A=" sets it to empty, while an entry without a name or without
    // "=" is skipped.
    for (const QString &entry : extraEnv) {
        const int eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    m_process.setProcessEnvironment(env);
    m_process.start(bin, {});
    if (!m_process.waitForStarted(10000)) {
        qWarning("AppDriver: %s did not start", qPrintable(bin));
        return false;
    }
    // On failure here the process may still be running; stop() or the destructor ends it.
    if (!connectInspector(20000)) {
        qWarning("AppDriver: the inspector did not answer. stderr:\n%s", standardError().constData());
        return false;
    }
    return true;
}

// Retries because the socket cannot be reached until the program listens on it. The time limit is
// tested between attempts, so the last attempt can run past it by its own connect and ping waits.
bool AppDriver::connectInspector(int timeoutMs)
{
    const QString path = m_dir.path() + QStringLiteral("/inspector.sock");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // A program that has already ended will not answer, so don't sit out the rest of the time.
        if (m_process.state() != QProcess::Running)
            return false;
        // Clears what a failed attempt left, so that connectToServer() starts from an unconnected
        // socket.
        m_socket.abort();
        m_socket.connectToServer(path);
        if (m_socket.waitForConnected(500)) {
            // A connection alone shows that something listens; the ping shows that commands are
            // being handled.
            const QJsonObject pong = send({{"cmd", "ping"}}, 5000);
            if (pong.value("ok").toBool())
                return true;
        }
        QThread::msleep(50);
        QCoreApplication::processEvents();
    }
    return false;
}

void AppDriver::stop()
{
    m_socket.abort();
    // Output of a program that ended by itself is still held by m_process; standardOutput() and
    // standardError() fetch it.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first and kills after 5 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Read after the end, so that the program's last words are included.
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

bool AppDriver::running() const { return m_process.state() == QProcess::Running; }

// Replies are matched to commands by order alone, so one call has to finish before the next
// begins.
QJsonObject AppDriver::send(const QJsonObject &command, int timeoutMs)
{
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return {{"ok", false}, {"error", "not connected"}};
    QJsonObject sent = command;
    // A "window" in the command itself wins over the target window, even when it is empty.
    if (!m_targetWindow.isEmpty() && !sent.contains(QLatin1String("window")))
        sent.insert(QStringLiteral("window"), m_targetWindow);
    // Compact JSON holds no raw line break (those in strings are escaped), so the newline marks
    // the end of the command.
    m_socket.write(QJsonDocument(sent).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    QDeadlineTimer deadline(timeoutMs);
    // A reply may arrive in pieces, so wait for a whole line. The short waits let the deadline and
    // the connection be checked in between: with 250 ms they last at most 100, 100 and 50 ms.
    while (!m_socket.canReadLine()) {
        if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
            return {{"ok", false}, {"error", "no reply"}};
        m_socket.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime())));
    }
    // A line that is not a JSON object gives an empty object, whose "ok" reads as false.
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}

bool AppDriver::visible(const QString &name, int index)
{
    const QJsonObject r = send({{"cmd", "get"}, {"name", name}, {"prop", "visible"}, {"index", index}});
    // A failed command counts as not visible, so waitVisible() simply keeps polling.
    return r.value("ok").toBool() && r.value("value").toBool();
}

QJsonValue AppDriver::get(const QString &name, const QString &prop, int index)
{
    // A reply without "value" gives an undefined QJsonValue, which converts to defaults such as
    // false or 0.
    return send({{"cmd", "get"}, {"name", name}, {"prop", prop}, {"index", index}}).value("value");
}

bool AppDriver::click(const QString &name, int index)
{
    return send({{"cmd", "click"}, {"name", name}, {"index", index}}).value("ok").toBool();
}

QRectF AppDriver::area(const QJsonObject &place)
{
    return {place.value("x").toDouble(), place.value("y").toDouble(), place.value("width").toDouble(),
            place.value("height").toDouble()};
}

std::optional<QJsonObject> AppDriver::settledRect(const QString &name, int timeoutMs)
{
    QJsonObject r = send({{"cmd", "rect"}, {"name", name}});
    // Compares each reply with the one just before it, at least 150 ms apart. Two equal error
    // replies also count as settled, which is why "ok" is checked afterwards.
    const bool settled = waitUntil(
        [&] {
            QThread::msleep(150);
            QCoreApplication::processEvents();
            const QJsonObject now = send({{"cmd", "rect"}, {"name", name}});
            const bool same = now == r;
            r = now;
            return same;
        },
        timeoutMs);
    if (!settled || !r.value("ok").toBool())
        return std::nullopt;
    return r;
}

bool AppDriver::pointerClick(const QString &name, const QStringList &buttonArgs)
{
    if (!waitVisible(name))
        return false;
    // Click only once the item has stopped moving, or a loaded machine clicks where it was a
    // moment ago.
    const std::optional<QJsonObject> settled = settledRect(name);
    if (!settled)
        return false;
    const QJsonObject &r = *settled;
    // The centre, with the fraction cut off: x 100 and width 25 give 112.
    const int x = int(r.value("x").toDouble() + r.value("width").toDouble() / 2);
    const int y = int(r.value("y").toDouble() + r.value("height").toDouble() / 2);
    // Two presses on one spot within the window system's double-click interval (400 ms by default)
    // reach the program as a double click, which a button does not take as a second click.
    constexpr qint64 kDoubleClickMs = 500;
    // If the last click was 120 ms ago, this sleeps for about 380 ms. Before the first click the
    // timer is not valid, so nothing is waited for.
    if (m_lastClick == QPoint(x, y) && m_sinceClick.isValid() && m_sinceClick.elapsed() < kDoubleClickMs)
        QThread::msleep(kDoubleClickMs - m_sinceClick.elapsed());
    m_lastClick = QPoint(x, y);
    m_sinceClick.start();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("mousemove"), QString::number(x), QString::number(y)} + buttonArgs);
    // Also false when xdotool could not be started.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

namespace {
bool runXdotool(const QStringList &args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}
}  // namespace

// With an empty list this just makes the window active, which typeText() relies on. A failing key
// ends the run, but the keys before it have been sent.
bool AppDriver::pressKeys(const QStringList &keys)
{
    const bool active = waitUntil([&] {
        if (send({{"cmd", "window"}}).value("active").toBool())
            return true;
        // Activation takes effect later, so it is asked for here and checked in the next round.
        send({{"cmd", "activate"}});
        QThread::msleep(100);
        return false;
    });
    if (!active)
        return false;
    for (const QString &key : keys) {
        if (!runXdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key}))
            return false;
        // The X server hands the key on at once; a moment later a round trip through the
        // inspector finds it handled.
        QThread::msleep(60);
        // The reply is ignored on purpose: a key such as Alt+F4 may have ended the program, and
        // that is no failure of the key press.
        send({{"cmd", "ping"}});
    }
    return true;
}

bool AppDriver::closeWindow()
{
    if (!pressKeys({QStringLiteral("alt+F4")}))
        return false;
    m_socket.abort();
    const bool ended = m_process.waitForFinished(15000);
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
    // The exit code means something only after a normal exit, so both are checked.
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool AppDriver::typeText(const QString &text)
{
    // No ping follows the typing, so this returns when xdotool is done; poll for the effect of the
    // text.
    return pressKeys({}) && runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

QString AppDriver::title() { return send({{"cmd", "title"}}).value("value").toString(); }

bool AppDriver::waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    for (;;) {
        if (cond())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

bool AppDriver::waitVisible(const QString &name, int timeoutMs)
{
    return waitUntil([&] { return visible(name); }, timeoutMs);
}

bool AppDriver::made(const QString &name)
{
    return send({{"cmd", "find"}, {"name", name}}).value("count").toInt() > 0;
}

bool AppDriver::focusedIntoSight(const QString &name, int timeoutMs)
{
    // One clock covers both the wait for the item and the focusing, so together they share
    // timeoutMs.
    QElapsedTimer clock;
    clock.start();
    if (!waitUntil([&] { return made(name); }, timeoutMs))
        return false;
    // What comes in after the focus (rows fetched above it) can push the item out of sight again;
    // then it is focused anew, as a user would scroll back to it.
    for (bool again = false; clock.elapsed() < timeoutMs; again = true) {
        if (!send({{"cmd", "focus"}, {"name", name}, {"again", again}}).value("ok").toBool())
            return false;
        // Waits at most 2 seconds before focusing anew, and no longer than the time left: with
        // 9200 of 10000 ms used, 800 ms.
        if (waitVisible(name, std::min<int>(2000, std::max<qint64>(0, timeoutMs - clock.elapsed()))))
            return true;
    }
    return false;
}

QByteArray AppDriver::standardOutput()
{
    // Reading drains the process's buffer, so the text is added to m_out and a later call still
    // returns everything since start().
    m_out += m_process.readAllStandardOutput();
    return m_out;
}

QByteArray AppDriver::standardError()
{
    m_err += m_process.readAllStandardError();
    return m_err;
}
