// Stands in for the desktop's file chooser portal on the session bus: every "OpenFile" is answered
// at once, as if the user had chosen every file of a folder and pressed Open. Prints "ready" once
// it owns the portal's name, and "answered <ns>" (CLOCK_MONOTONIC) for each answer, so that a
// probe can time what the program does with the files from the moment the dialog closes.
// Usage: portal_stub <folder>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QUrl>

#include <cstdio>
#include <time.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class FileChooser : public QDBusVirtualObject {
public:
    explicit FileChooser(QStringList uris) : m_uris(std::move(uris)) {}

    QString introspect(const QString &) const override
    {
        return QStringLiteral(R"(<interface name="org.freedesktop.portal.FileChooser">
  <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface>)");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser")
            || message.member() != QLatin1String("OpenFile") || message.arguments().size() < 3)
            return false;
        const QVariant raw = message.arguments().at(2);
        const QVariantMap options = raw.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(raw) : raw.toMap();
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle =
            kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage response =
            QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0u << QVariantMap{{QStringLiteral("uris"), m_uris}};
        connection.send(response);
        std::printf("answered %lld\n", nowNs());
        std::fflush(stdout);
        return true;
    }

private:
    QStringList m_uris;
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QStringList uris;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
        uris << QUrl::fromLocalFile(folder.absoluteFilePath(name)).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    FileChooser chooser(uris);
    if (!bus.registerVirtualObject(kPath, &chooser) || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "portal_stub: cannot own the portal's name on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
