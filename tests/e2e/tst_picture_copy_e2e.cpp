// Copying a picture from the Images tab of the real program: what the clipboard offers.
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>


namespace {

const char *kImageLibrary = R"({"groups":[{"id":"ig1","name":"Photos"}],"items":[
{"id":"i1","groupId":"ig1","name":"Noise.jpg","file":"noise.jpg","size":1,"addedAt":1700000000000}],
"syncBoundarySet":true,"localOnlyIds":[]})";

QByteArray xclip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QStringList targets()
{
    return QString::fromUtf8(xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A photo-sized picture of noise: its PNG form is megabytes, far more than one piece of a paste.
void writeNoise(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(1200, 900, QImage::Format_RGB32);
    QRandomGenerator rng(27);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    QVERIFY(image.save(path, "JPEG", 90));
}

}  // namespace

class TstPictureCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    // Starts on the Images tab with one large picture and copies it with the real pointer.
    void copyFromTheImagesTab()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        app->writeDataFile("sample_seed_blocked.json", "true");
        app->writeDataFile("image_library.json", kImageLibrary);
        writeNoise(app->appDataDir() + "/image_library/noise.jpg");
        QVERIFY(app->start());
        QVERIFY(app->pointerClick("nav-1"));
        QVERIFY(app->waitVisible("library-expand-i1"));
        QVERIFY(app->pointerClick("library-expand-i1"));
        QVERIFY(app->waitVisible("file-action-copy"));
        QVERIFY(app->pointerClick("file-action-copy"));
        QVERIFY(app->waitUntil([&] { return app->get("toast", "text").toString().startsWith("Copied"); }));
        QVERIFY(app->waitUntil([&] { return targets().contains("image/png"); }));
    }

private Q_SLOTS:
    void cleanup()
    {
        if (app)
            app->stop();
        app.reset();
    }

    // As a single copied picture: PNG, the JPEG's own bytes, the file for file managers, and no
    // path for a text field to paste.
    void copyOffersThePictureAndTheFileButNoPath()
    {
        copyFromTheImagesTab();
        if (QTest::currentTestFailed())
            return;
        const QStringList offered = targets();
        for (const char *t : {"image/png", "image/jpeg", "x-special/gnome-copied-files", "application/x-kde4-urilist"})
            QVERIFY2(offered.contains(QLatin1String(t)), qPrintable(offered.join(' ')));
        for (const char *t : {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/uri-list"})
            QVERIFY2(!offered.contains(QLatin1String(t)), qPrintable(offered.join(' ')));

        QFile original(app->appDataDir() + "/image_library/noise.jpg");
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(xclip({"-selection", "clipboard", "-o", "-t", "image/jpeg"}), original.readAll());
        const QImage png = QImage::fromData(xclip({"-selection", "clipboard", "-o", "-t", "image/png"}), "PNG");
        QCOMPARE(png.size(), QSize(1200, 900));
        const QString files = QString::fromUtf8(xclip({"-selection", "clipboard", "-o", "-t", "x-special/gnome-copied-files"}));
        QVERIFY2(files.startsWith("copy\nfile://") && files.endsWith("/Noise.jpg"), qPrintable(files));
    }
};

QTEST_MAIN(TstPictureCopy)
#include "tst_picture_copy_e2e.moc"
