#include "widgets/kit_icon_provider.h"

#include "support/quick_view.h"

#include <QFile>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QtTest>

// The kit's icons as the views load them: through the engine's icon provider, drawn as the SVG
// reader draws the file, and without every picture format plugin loaded on the way.
class TestKitIcons : public QObject {
    Q_OBJECT
private:
    QQmlEngine *m_engine = nullptr;

    // The picture format plugins this process has loaded, by file name.
    static QStringList loadedFormatPlugins()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("(maps unreadable)")};
        QStringList names;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const int at = line.indexOf("/imageformats/");
            if (at < 0)
                continue;
            const QString name = QString::fromUtf8(line.mid(at + 14));
            if (!names.contains(name))
                names.append(name);
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase() { m_engine = quickview::makeEngine(this); }

    // Runs first: nothing in the process has loaded a picture before.
    void viewLoadsIconWithSvgReaderAlone()
    {
        QQmlComponent component(m_engine);
        component.setData("import QtQuick\nimport Quipstow\n"
                          "Image { source: Pal.icon(\"pin\"); sourceSize.width: 18; sourceSize.height: 18 }",
                          QUrl());
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        QCOMPARE(image->property("status").toInt(), 1);  // Image.Ready, loaded as the item is made
        QCOMPARE(image->property("implicitWidth").toReal(), 18.0);
        QCOMPARE(loadedFormatPlugins(), QStringList{QStringLiteral("libqsvg.so")});
    }

    void drawnSize_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("both sides") << QSize(24, 24) << QSize(18, 16) << QSize(18, 16);
        QTest::newRow("width only") << QSize(24, 12) << QSize(36, 0) << QSize(36, 18);
        QTest::newRow("height only") << QSize(24, 12) << QSize(-1, 6) << QSize(12, 6);
        QTest::newRow("none") << QSize(24, 24) << QSize() << QSize(24, 24);
        QTest::newRow("no size of its own") << QSize() << QSize(18, 18) << QSize();
    }
    void drawnSize()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, requested);
        QFETCH(QSize, drawn);
        QCOMPARE(KitIconProvider::drawnSize(original, requested), drawn);
    }

    // The same pixels as the file read at the item's size, the icon's own size reported.
    void drawsAsTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("requested");
        QTest::newRow("pin 18") << QStringLiteral("pin") << QSize(18, 18);
        QTest::newRow("paperclip 16") << QStringLiteral("paperclip") << QSize(16, 16);
        QTest::newRow("folder 56, device pixels of a 2x screen") << QStringLiteral("folder") << QSize(112, 112);
        QTest::newRow("search, own size") << QStringLiteral("search") << QSize();
    }
    void drawsAsTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QSize, requested);
        QImageReader file(QStringLiteral(":/qt/qml/Quipstow/qml-assets/icons/") + name + QStringLiteral(".svg"));
        if (requested.isValid())
            file.setScaledSize(requested);
        const QImage expected = file.read();
        QVERIFY(!expected.isNull());

        KitIconProvider provider;
        QSize size;
        const QImage image = provider.requestImage(name, &size, requested);
        QCOMPARE(size, QSize(24, 24));
        QCOMPARE(image, expected);
    }

    // Only names of the kit's icons are read: nothing else in the resources or on disk.
    void refusesOtherNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QStringLiteral("no-such-icon");
        QTest::newRow("empty") << QString();
        QTest::newRow("up a folder") << QStringLiteral("../branding/quipstow_login_logo");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("with suffix") << QStringLiteral("pin.svg");
    }
    void refusesOtherNames()
    {
        QFETCH(QString, name);
        KitIconProvider provider;
        QSize size;
        QVERIFY(provider.requestImage(name, &size, QSize(18, 18)).isNull());
    }
};

QTEST_MAIN(TestKitIcons)
#include "tst_kit_icons.moc"
