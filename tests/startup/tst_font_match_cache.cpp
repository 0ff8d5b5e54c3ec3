// fontconfig's answers to family-only requests, kept once per process: the same answer as
// fontconfig's own, shared and owned as fontconfig's, other requests untouched, fonts added start
// over, and Qt's fallback look-up answered through it.
#include "startup/font_match_cache.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

#include <memory>

namespace {

// Compares two routes to FcFontMatch: fontconfigAnswer names the current configuration and so gets
// a fresh match, while answer passes null and may get a kept one. Equal pointers show that an
// answer was shared, and FcPatternEqual shows that its content is right. Patterns are reference
// counted, so this deleter gives back one reference and frees the pattern only with the last. The
// kept families belong to the process and carry over from one test to the next, so tests compare
// keptFamilies() with an earlier reading or first make the cache start over.
struct PatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The pattern holds one family and nothing else, with no default substitution, since any further
// property would make it another kind of request. fontconfig copies the string, so the caller's
// buffer need not outlive the call.
Pattern familyRequest(const char *family)
{
    Pattern request(FcPatternCreate());
    FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    return request;
}

// fontconfig's own answer: a configuration named is never answered from what is kept.
Pattern fontconfigAnswer(FcPattern *request)
{
    FcResult result;
    return Pattern(FcFontMatch(FcConfigGetCurrent(), request, &result));
}

// Null stands for the current configuration, so the same fonts are searched as in fontconfigAnswer
// and the two results can be compared.
Pattern answer(FcPattern *request)
{
    FcResult result;
    return Pattern(FcFontMatch(nullptr, request, &result));
}

// The string fontconfig hands out belongs to the pattern; the copy stays valid after the pattern
// is released. A pattern without a file gives an empty array.
QByteArray fileOf(FcPattern *font)
{
    FcChar8 *file = nullptr;
    return FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch ? QByteArray(reinterpret_cast<char *>(file))
                                                                        : QByteArray();
}

}  // namespace

class tst_font_match_cache : public QObject {
    Q_OBJECT
private slots:
    void familyOnlyRequestsAreAnsweredOnceAndShared_data();
    void familyOnlyRequestsAreAnsweredOnceAndShared();
    void otherRequestsGoToFontconfig();
    void fontsAddedByTheProgramStartOver();
    void qtsFallbackLookUpIsAnsweredFromTheKeptFamilies();
};

void tst_font_match_cache::familyOnlyRequestsAreAnsweredOnceAndShared_data()
{
    QTest::addColumn<QByteArray>("family");
    QTest::newRow("installed") << QByteArray("Noto Sans");
    // fontconfig answers an unknown family with its closest font, not with null, so this row
    // passes the same checks as the installed one.
    QTest::newRow("not installed (fontconfig's nearest)") << QByteArray("No Such Family 7f3a");
}

void tst_font_match_cache::familyOnlyRequestsAreAnsweredOnceAndShared()
{
    QFETCH(QByteArray, family);
    const Pattern request = familyRequest(family.constData());
    const Pattern own = fontconfigAnswer(request.get());
    QVERIFY(own);

    Pattern first = answer(request.get());
    const Pattern second = answer(request.get());
    QVERIFY(first);
    QCOMPARE(second.get(), first.get());
    QVERIFY(FcPatternEqual(first.get(), own.get()));
    QVERIFY(!fileOf(first.get()).isEmpty());

    // Each caller owns a reference: the kept answer outlives every caller's.
    first.reset();
    const Pattern third = answer(request.get());
    // The second pattern is still held, so its address cannot have been reused and equal pointers
    // do mean the same object.
    QCOMPARE(third.get(), second.get());
    QVERIFY(FcPatternEqual(third.get(), own.get()));
}

void tst_font_match_cache::otherRequestsGoToFontconfig()
{
    const Pattern request = familyRequest("Noto Sans");
    FcPatternAddDouble(request.get(), FC_PIXEL_SIZE, 14);
    // Read beforehand because earlier tests may have left families behind; only the difference
    // matters.
    const std::size_t kept = font_match_cache::keptFamilies();

    const Pattern first = answer(request.get());
    const Pattern second = answer(request.get());
    QVERIFY(first && second);
    // Both patterns are alive, so different addresses mean two separate matches, and the next
    // check shows that they agree in content.
    QVERIFY(first.get() != second.get());
    QVERIFY(FcPatternEqual(first.get(), second.get()));
    QCOMPARE(font_match_cache::keptFamilies(), kept);

    // A request naming two families is not a family-only one either.
    const Pattern two = familyRequest("Noto Sans");
    // Adds a second value under the same key: the pattern still has a single property, so counting
    // properties alone would not tell this request apart.
    FcPatternAddString(two.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>("Noto Serif"));
    const Pattern a = answer(two.get());
    const Pattern b = answer(two.get());
    QVERIFY(a.get() != b.get());
}

void tst_font_match_cache::fontsAddedByTheProgramStartOver()
{
    const Pattern request = familyRequest("Noto Sans");
    const Pattern before = answer(request.get());
    // Without something kept at this point, the count of 1 below would not show that anything had
    // been dropped.
    QVERIFY(font_match_cache::keptFamilies() > 0);
    const QByteArray file = fileOf(before.get());
    QVERIFY(!file.isEmpty());

    // Adding a font file that is already installed is enough to change the configuration's fonts,
    // so the test needs no font of its own.
    QVERIFY(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file.constData())));
    const Pattern added = answer(request.get());
    // Exactly 1, whatever was kept before: the whole cache was emptied and then refilled by the
    // single request above.
    QCOMPARE(font_match_cache::keptFamilies(), std::size_t(1));
    QVERIFY(added.get() != before.get());
    QVERIFY(FcPatternEqual(added.get(), fontconfigAnswer(request.get()).get()));

    // Removing the program's fonts is a change too, and must drop the answer kept since the
    // addition. It also leaves the next test without the added font.
    FcConfigAppFontClear(nullptr);
    const Pattern cleared = answer(request.get());
    QCOMPARE(font_match_cache::keptFamilies(), std::size_t(1));
    QVERIFY(cleared.get() != added.get());
    QVERIFY(FcPatternEqual(cleared.get(), fontconfigAnswer(request.get()).get()));
}

void tst_font_match_cache::qtsFallbackLookUpIsAnsweredFromTheKeptFamilies()
{
    // A character that no font has: Qt walks the whole fallback list.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0010FFFD");
    // Creating the line makes Qt shape the text and look for fonts; the line itself is not needed.
    const auto layOut = [&](int pixelSize) {
        QFont font(QStringLiteral("Noto Sans"));
        font.setPixelSize(pixelSize);
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    };
    layOut(14);
    const std::size_t kept = font_match_cache::keptFamilies();
    // More than 10 families from one short text can only come from the fallback list, so Qt's own
    // requests do pass through the cache.
    QVERIFY2(kept > 10, qPrintable(QString::number(kept)));
    // Another size is another font engine, with the same fallback families.
    layOut(23);
    // An unchanged count means that the layout at 23 px asked for no family that the one at 14 px
    // had not already left in the cache.
    QCOMPARE(font_match_cache::keptFamilies(), kept);
}

QTEST_MAIN(tst_font_match_cache)
#include "tst_font_match_cache.moc"
