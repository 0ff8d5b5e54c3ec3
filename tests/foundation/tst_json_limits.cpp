/*
 * JSON texts on both sides of the depth limit of 64 go through the nesting check, and then broken
 * documents go through the parser, which must report each as an AppError of kind format. The
 * nesting check works on raw text, so it has to follow strings and escapes by itself.
 */
#include "foundation/app_error.h"
#include "foundation/json_limits.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>

class TstJsonLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nesting_data();
    void nesting();
    void parsing();
};

void TstJsonLimits::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("within");
    const auto nested = [](int depth, char open, char close) {
        return QByteArray(depth, open) + QByteArray(depth, close);
    };
    QTest::newRow("64 arrays") << nested(64, '[', ']') << true;
    QTest::newRow("65 arrays") << nested(65, '[', ']') << false;
    // The object adds one level to the 64 arrays, which makes 65.
    QTest::newRow("65 levels of objects and arrays")
        << QByteArray("{\"a\":") + nested(64, '[', ']') + "}" << false;
    // Each sibling reaches 1 + 60 = 61 levels; adding them up would wrongly exceed 64.
    QTest::newRow("siblings do not add up") << "[" + nested(60, '[', ']') + "," + nested(60, '[', ']') + "]" << true;
    QTest::newRow("brackets in a string") << "[\"" + QByteArray(200, '[') + "\"]" << true;
    QTest::newRow("escaped quote inside a string") << "[\"a\\\"" + QByteArray(200, '{') + "\"]" << true;
    // The text holds two backslashes, so the quote after them closes the string and the 70 arrays
    // count.
    QTest::newRow("escaped backslash ends the string") << "[\"a\\\\\"," + nested(70, '[', ']') + "]" << false;
}

void TstJsonLimits::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, within);
    QCOMPARE(jsonNestingWithin(std::string_view(text.constData(), size_t(text.size()))), within);
}

void TstJsonLimits::parsing()
{
    const auto parsed = parseJsonChecked(R"({"a":[1,{"b":null}]})");
    QCOMPARE(parsed["a"][1].size(), size_t(1));
    // In turn: far too deep, cut off, and a number beyond the range of a double.
    for (const std::string bad : {std::string(90000, '[') + std::string(90000, ']'), std::string("{\"a\":"),
                                  std::string("[1e400]")}) {
        try {
            parseJsonChecked(bad);
            QFAIL("accepted");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::format);
        }
    }
}

QTEST_GUILESS_MAIN(TstJsonLimits)
#include "tst_json_limits.moc"
