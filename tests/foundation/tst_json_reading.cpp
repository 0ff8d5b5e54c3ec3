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
    QTest::newRow("siblings do not add up") << "[" + nested(60, '[', ']') + "," + nested(60, '[', ']') + "]" << true;
    QTest::newRow("brackets in a string") << "[\"" + QByteArray(200, '[') + "\"]" << true;
    QTest::newRow("escaped quote inside a string") << "[\"a\\\"" + QByteArray(200, '{') + "\"]" << true;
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
    QCOMPARE(parsed["a"][1].size(), size_t(1));
    for (const std::string bad :
         {std::string(90000, '[') + std::string(90000, ']'), std::string("{\"a\":"), std::string("[1e400]")}) {
        try {
            jsonreading::parse(bad);
            QFAIL("accepted");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::format);
        }
    }
}

QTEST_GUILESS_MAIN(TstJsonReading)
#include "tst_json_reading.moc"
