/*
 * The checks cover the depth limit, the parsed result and the wording of errors in jsonreading.
 * Depth is judged on the raw text, so brackets inside strings must not count. Parsing keeps keys
 * in the order of their first appearance and turns each failure into an AppError of kind format,
 * whose message may describe the problem but must not repeat the input.
 */
#include "foundation/app_error.h"
#include "foundation/json_reading.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>

class TstJsonReading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nesting_data();
    void nesting();
    void parsing();
    void errorsQuoteNoInput_data();
    void errorsQuoteNoInput();
};

void TstJsonReading::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("within");
    const auto nested = [](int depth, char open, char close) {
        return QByteArray(depth, open) + QByteArray(depth, close);
    };
    QTest::newRow("64 arrays") << nested(64, '[', ']') << true;
    QTest::newRow("65 arrays") << nested(65, '[', ']') << false;
    QTest::newRow("65 levels of objects and arrays") << QByteArray("{\"a\":") + nested(64, '[', ']') + "}" << false;
    // Depth is the deepest point, not a total: each branch reaches 1 + 60 = 61.
    QTest::newRow("siblings do not add up") << "[" + nested(60, '[', ']') + "," + nested(60, '[', ']') + "]" << true;
    QTest::newRow("brackets in a string") << "[\"" + QByteArray(200, '[') + "\"]" << true;
    // The backslash escapes the quote, so the string is still open and the 200 braces are plain
    // text.
    QTest::newRow("escaped quote inside a string") << "[\"a\\\"" + QByteArray(200, '{') + "\"]" << true;
    // Here the backslash is itself escaped, so the string ends and the arrays reach 1 + 70 = 71
    // levels.
    QTest::newRow("escaped backslash ends the string") << "[\"a\\\\\"," + nested(70, '[', ']') + "]" << false;
}

void TstJsonReading::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, within);
    QCOMPARE(jsonreading::nestingWithin(std::string_view(text.constData(), size_t(text.size()))), within);
}

void TstJsonReading::parsing()
{
    const auto parsed = jsonreading::parse(R"({"a":[1,{"b":null}]})");
    // The inner object counts one member although its value is null.
    QCOMPARE(parsed["a"][1].size(), size_t(1));
    // The first text is nested far past the limit, the second is cut off, and the third holds a
    // number too large for a double.
    for (const std::string bad :
         {std::string(90000, '[') + std::string(90000, ']'), std::string("{\"a\":"), std::string("[1e400]")}) {
        try {
            jsonreading::parse(bad);
            QFAIL("accepted");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::format);
        }
    }
    // A key given twice: the last value, in the first one's place (objects small and large).
    const auto twice = jsonreading::parse(R"({"a":1,"b":2,"a":3})");
    QCOMPARE(twice.dump(), std::string(R"({"a":3,"b":2})"));
    std::string large = "{";
    for (int i = 0; i < 20; ++i)
        large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The loop leaves a trailing comma, so this repeated key completes the object.
    large += "\"k3\":\"again\"}";
    const auto many = jsonreading::parse(large);
    // The repeated k3 replaces a value and adds no entry, so the count stays at 20.
    QCOMPARE(many.size(), size_t(20));
    QCOMPARE(many.begin().key(), std::string("k0"));
    QCOMPARE(many["k3"], nlohmann::ordered_json("again"));
    // k3 keeps its fourth place instead of moving to the end, where it was given again.
    QCOMPARE(std::next(many.begin(), 3).key(), std::string("k3"));
}

// A reader's failure may be logged: it says where and what, never what it read (a session token,
// a password).
void TstJsonReading::errorsQuoteNoInput_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("kind");
    // Both ends of this text are searched for later, so a message quoting only part of it is
    // noticed too.
    const QByteArray secret = "SECRET-TOKEN-5f2c";
    QTest::newRow("a literal that is no literal") << "{\"token\":" + secret + "}" << "invalid literal";
    QTest::newRow("a string without its end") << "{\"token\":\"" + secret << "missing closing quote";
    QTest::newRow("a control character in a string")
        << "{\"token\":\"" + secret + "\n\"}" << "control character";
    QTest::newRow("a bad escape") << "{\"token\":\"" + secret + "\\q\"}" << "forbidden character";
    // The number is a 1 with 400 zeros and an exponent, far beyond a double. The search for 1000
    // below would find its digits in a message.
    QTest::newRow("a number too large") << "{\"token\":1" + QByteArray(400, '0') + "e999}"
                                         << "number out of range";
    QTest::newRow("cut after a value") << "{\"token\":\"" + secret + "\"" << "unexpected end of input";
    QTest::newRow("a token where a key belongs") << "{" + secret + "}" << "invalid literal";
}

void TstJsonReading::errorsQuoteNoInput()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, kind);
    try {
        jsonreading::parse(text);
        QFAIL("accepted");
    } catch (const AppError &e) {
        const QString message = QString::fromUtf8(e.what());
        // The expected wording shows that parsing failed for the reason the row is about, not for
        // some earlier one.
        QVERIFY2(message.contains(kind), qPrintable(message));
        QVERIFY2(!message.contains("SECRET") && !message.contains("5f2c") && !message.contains("1000"),
                 qPrintable(message));
    }
}

QTEST_GUILESS_MAIN(TstJsonReading)
#include "tst_json_reading.moc"
