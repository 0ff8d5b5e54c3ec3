// The path reader of the drawn marks: absolute and relative commands, repeated numbers, the
// mirrored control point of S, and the commands it refuses.
#include "widgets/svg_path.h"

#include "foundation/app_error.h"

#include <QtTest>

namespace {
// The path's elements as "M x y", "L x y", "C x y" (every point of a curve on its own).
QStringList elements(const QPainterPath &path)
{
    QStringList out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const char *kind = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : "C";
        out << QStringLiteral("%1 %2 %3").arg(QLatin1String(kind)).arg(e.x).arg(e.y);
    }
    return out;
}
}  // namespace

class TstSvgPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("move, relative line, close") << "M1 2l3 4z" << QStringList{"M 1 2", "L 4 6", "L 1 2"};
        QTest::newRow("numbers repeat a relative move as lines") << "m1 1 2 2" << QStringList{"M 1 1", "L 3 3"};
        QTest::newRow("H, h, V, v") << "M1,1H5h1V3v-1" << QStringList{"M 1 1", "L 5 1", "L 6 1", "L 6 3", "L 6 2"};
        QTest::newRow("S mirrors the last control point")
            << "M0 0C0 1 1 2 2 2S4 3 4 4" << QStringList{"M 0 0", "C 0 1", "C 1 2", "C 2 2", "C 3 2", "C 4 3", "C 4 4"};
        QTest::newRow("S after a line starts at the point") << "M1 1s2 2 3 3"
                                                         << QStringList{"M 1 1", "C 1 1", "C 3 3", "C 4 4"};
        QTest::newRow("points and signs") << "M.5-.5L-1.5.25" << QStringList{"M 0.5 -0.5", "L -1.5 0.25"};
    }
    void reads()
    {
        QFETCH(QString, data);
        QTEST(elements(parseSvgPath(data)), "expected");
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("quadratic") << "M0 0Q1 1 2 2" << "unsupported svg command Q";
        QTest::newRow("numbers first") << "1 2" << "unsupported svg command ";
        QTest::newRow("numbers after close") << "M0 0z 1 1" << "unsupported svg command z";
    }
    void refuses()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        try {
            parseSvgPath(data);
            QFAIL("accepted");
        } catch (const AppError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TstSvgPath)
#include "tst_svg_path.moc"
