// The compose input context under X11 made ready before the first key: it reads its table once a
// text field has the focus, and the key press that makes it do so reaches no window.
#include "platform/input_context_warm_up.h"

#include <QLoggingCategory>
#include <QWindow>
#include <QtTest>

namespace {

QStringList g_composeMessages;
QtMessageHandler g_previousHandler = nullptr;

void recordCompose(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArrayView(context.category) == "qt.xkb.compose")
        g_composeMessages << message;
    else
        g_previousHandler(type, context, message);
}

// A window that is its own focus object and, when told, answers as a text field does.
class Window final : public QWindow {
public:
    explicit Window(bool takesText) : m_takesText(takesText) { resize(200, 120); }
    QList<int> keys;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::InputMethodQuery && m_takesText) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            query->setValue(Qt::ImEnabled, true);
            query->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            keys << static_cast<QKeyEvent *>(event)->key();
        return QWindow::event(event);
    }

private:
    bool m_takesText;
};

bool tableRead()
{
    return std::any_of(g_composeMessages.cbegin(), g_composeMessages.cend(),
                       [](const QString &m) { return m.contains(QLatin1String("locale")); });
}

void activate(QWindow &window)
{
    window.show();
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class TstInputContextWarmUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsEmpty("QT_IM_MODULE") && qgetenv("QT_IM_MODULE") != "compose")
            QSKIP("another input method than compose is in use");
        g_previousHandler = qInstallMessageHandler(recordCompose);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.xkb.compose.debug=true"));
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    // Nothing is sent while no text field has the focus; the first that gets it has the table read,
    // and neither window sees a key.
    void readsOnceATextFieldHasTheFocus()
    {
        Window plain(false);
        activate(plain);
        warmUpInputContext();
        QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::qWait(300);
        QVERIFY2(!tableRead(), qPrintable(g_composeMessages.join(u'\n')));

        Window field(true);
        activate(field);
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY2(tableRead(), "the compose table was not read");
        QTest::qWait(300);
        QCOMPARE(plain.keys, QList<int>{});
        QCOMPARE(field.keys, QList<int>{});
    }
};

QTEST_MAIN(TstInputContextWarmUp)
#include "tst_input_context_warm_up.moc"
