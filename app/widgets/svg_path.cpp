/*
 * Turns SVG path data into a QPainterPath: a regular expression splits the text into letters and
 * numbers, and one loop consumes them command by command. It handles M, L, H, V, C, S and Z in
 * both cases, and throws a format AppError for other commands or missing numbers. Between segments
 * it keeps the current point, the last control point and the start of the subpath. Empty data
 * gives an empty path.
 */
#include "widgets/svg_path.h"

#include "foundation/app_error.h"

#include <QRegularExpression>

namespace {

[[noreturn]] void unsupported(const QString &command)
{
    throw AppError(AppError::Kind::format, QStringLiteral("unsupported svg command ") + command);
}

}  // namespace

QPainterPath parseSvgPath(const QString &data)
{
    // Numbers may touch: "M10-5.5.5" splits into M, 10, -5.5 and .5. Commas and spaces match
    // nothing and are skipped.
    static const QRegularExpression token(QStringLiteral(R"([a-zA-Z]|-?(?:\d+\.?\d*|\.\d+))"));
    QStringList tokens;
    for (auto it = token.globalMatch(data); it.hasNext();)
        tokens << it.next().captured(0);

    QPainterPath path;
    QString command;
    QPointF current, control, start;
    qsizetype i = 0;
    auto number = [&]() -> qreal {
        if (i >= tokens.size() || tokens[i].front().isLetter())
            unsupported(command);
        return tokens[i++].toDouble();
    };
    while (i < tokens.size()) {
        // Without a new letter the previous command repeats, so "L1 1 2 2" draws two lines.
        if (tokens[i].front().isLetter())
            command = tokens[i++];
        if (command.isEmpty())
            unsupported(QString());
        const bool relative = command.front().isLower();
        const QPointF origin = relative ? current : QPointF();
        const QChar kind = command.front().toUpper();
        if (kind == QLatin1Char('M')) {
            const qreal x = number(), y = number();
            current = control = start = origin + QPointF(x, y);
            path.moveTo(current);
            // Further pairs after a move are lines: "m5 5 1 0" moves to (5,5), then draws to
            // (6,5).
            command = relative ? QStringLiteral("l") : QStringLiteral("L");
        } else if (kind == QLatin1Char('L')) {
            const qreal x = number(), y = number();
            current = control = origin + QPointF(x, y);
            path.lineTo(current);
        } else if (kind == QLatin1Char('H')) {
            const qreal x = number();
            current = control = QPointF(relative ? current.x() + x : x, current.y());
            path.lineTo(current);
        } else if (kind == QLatin1Char('V')) {
            const qreal y = number();
            current = control = QPointF(current.x(), relative ? current.y() + y : y);
            path.lineTo(current);
        } else if (kind == QLatin1Char('C')) {
            const qreal x1 = number(), y1 = number(), x2 = number(), y2 = number(), x = number(), y = number();
            // origin was copied before current changes, so all three points of a relative curve
            // are offset from the segment's start.
            const QPointF c1 = origin + QPointF(x1, y1);
            control = origin + QPointF(x2, y2);
            current = origin + QPointF(x, y);
            path.cubicTo(c1, control, current);
        } else if (kind == QLatin1Char('S')) {
            const qreal x2 = number(), y2 = number(), x = number(), y = number();
            // Mirrors the last control point about the current one: from (10,10) with control
            // (8,6), c1 is (12,14). The commands that draw no curve set control to current, so
            // after them c1 is the current point itself.
            const QPointF c1 = current * 2 - control;
            control = origin + QPointF(x2, y2);
            current = origin + QPointF(x, y);
            path.cubicTo(c1, control, current);
        } else if (kind == QLatin1Char('Z')) {
            path.closeSubpath();
            // Closing returns to the subpath's start, from which a following relative command is
            // measured.
            current = control = start;
            // Z takes no numbers; what follows needs a command of its own.
            if (i < tokens.size() && !tokens[i].front().isLetter())
                unsupported(command);
        } else {
            unsupported(command);
        }
    }
    return path;
}
