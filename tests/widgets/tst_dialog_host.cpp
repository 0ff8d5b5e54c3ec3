/*
 * Runs the dialog presenter against its QML popups in a window on screen. A test awaits a
 * presenter call in a small coroutine, finds the popup's parts by object name, works them by
 * invoking their signals and methods instead of moving a mouse, and waits until the coroutine has
 * written the answer to a local variable. One engine, window and host serve all the tests, and
 * names such as "dialog-ok" recur, so a dialog left open by one test could be found by the next.
 */
#include "l10n/lang.h"
#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml>

void qml_register_types_Quipstow();

// The QML side of the presenter: each request opens its popup, and the popup answers once.
class TestDialogHost : public QObject {
    Q_OBJECT
    QQmlEngine *m_engine = nullptr;
    // The window and the host item have no QObject parent and are deleted in cleanupTestCase, the
    // host first because it sits inside the window. The engine and the presenter are children of
    // the test object.
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_host = nullptr;
    QmlDialogs *m_presenter = nullptr;

    // Looks through the host's object tree first and then through the window's visual tree. Null
    // means "not there", so the tests can wait with it both for a part to appear and for it to
    // vanish.
    QObject *find(const QString &name) const
    {
        if (auto *o = m_host->findChild<QObject *>(name))
            return o;
        // Menu items live in the popup's content model, below the window's overlay.
        QList<QQuickItem *> todo{m_window->contentItem()};
        // Taken from the front and added at the back, so the search goes level by level and an
        // item nearer the root wins over a deeper one of the same name.
        while (!todo.isEmpty()) {
            auto *item = todo.takeFirst();
            if (item->objectName() == name)
                return item;
            todo << item->childItems();
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Lang::setCurrent(AppLang::en);
        qml_register_types_Quipstow();
        if (qmlTypeId("Quipstow", 1, 0, "Lang") < 0)
            qmlRegisterSingletonInstance("Quipstow", 1, 0, "Lang", &Lang::instance());
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = new QQuickWindow;
        m_window->resize(400, 600);
        m_presenter = new QmlDialogs(this);
        QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/widgets/DialogHost.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The presenter is set during creation, so the host's bindings never see it missing.
        QObject *obj = component.createWithInitialProperties(
            {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter)}});
        QVERIFY2(obj, qPrintable(component.errorString()));
        m_host = qobject_cast<QQuickItem *>(obj);
        m_host->setParentItem(m_window->contentItem());
        m_window->show();
    }
    void cleanupTestCase()
    {
        delete m_host;
        delete m_window;
    }

    void confirmAnswersOnce()
    {
        // Empty means "no answer yet", which a plain bool could not tell from a "no".
        std::optional<bool> answer;
        // The lambda captures nothing and takes pointers as parameters. Parameters are copied into
        // the coroutine's frame, whereas captures would be gone with the temporary lambda at the
        // end of this statement, while the coroutine is still waiting.
        auto task = [](QmlDialogs *p, std::optional<bool> *out) -> QCoro::Task<> {
            ConfirmSpec spec;
            spec.title = QStringLiteral("Delete this phrase?");
            spec.text = QStringLiteral("<b>not bold</b>");
            spec.key = QStringLiteral("confirm-test");
            *out = co_await p->confirm(spec);
        }(m_presenter, &answer);
        QTRY_VERIFY(find(QStringLiteral("dialog-ok")));
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("dialog-ok")), "clicked"));
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        // The presenter counts the dialog as closed as soon as it is answered, though the popup
        // may still be on its way out.
        QCOMPARE(m_presenter->openCount(), 0);
        // Waiting for the popup to go also keeps the next test from finding this one's button.
        QTRY_VERIFY(!find(QStringLiteral("confirm-test")));
    }

    void promptKeepsBlankOpenAndTrims()
    {
        // Two layers: the outer one fills when the call returns, the inner one stays empty if the
        // user gave no text.
        std::optional<std::optional<QString>> answer;
        auto task = [](QmlDialogs *p, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            PromptSpec spec;
            spec.title = QStringLiteral("New group");
            spec.maxLength = 10;
            spec.initial = QStringLiteral("   ");
            *out = co_await p->promptText(spec);
        }(m_presenter, &answer);
        QTRY_VERIFY(find(QStringLiteral("dialog-field")));
        auto *field = find(QStringLiteral("dialog-field"));
        auto *ok = find(QStringLiteral("dialog-ok"));
        QVERIFY(!ok->property("enabled").toBool());  // blank: OK stays off
        // The limit of 10 cuts before trimming: two spaces, "Work", a space and "and" make exactly
        // 10 characters. Trimming then leaves "Work and", 8 characters long.
        field->setProperty("text", QStringLiteral("  Work and more text  "));
        QCOMPARE(field->property("text").toString().size(), 10);  // longer input is refused
        QVERIFY(ok->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(ok, "clicked"));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QStringLiteral("Work and"));
    }

    void choiceDismissedIsNone()
    {
        std::optional<std::optional<QString>> answer;
        auto task = [](QmlDialogs *p, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            ChoiceSpec spec;
            spec.title = QStringLiteral("Move to which group?");
            spec.options = {{QStringLiteral("g1"), QStringLiteral("A / B"), false}};
            spec.key = QStringLiteral("choice-test");
            *out = co_await p->chooseOne(spec);
        }(m_presenter, &answer);
        QTRY_VERIFY(find(QStringLiteral("choice-test")));
        // Closes the popup without picking an option, as a dismissal does.
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("choice-test")), "close"));
        QTRY_VERIFY(answer.has_value());
        // The outer value is there because the call returned; the inner one is empty because
        // nothing was chosen.
        QVERIFY(!answer->has_value());
    }

    void menuChoiceAndWithdraw()
    {
        std::optional<std::optional<QString>> answer;
        auto task = [](QmlDialogs *p, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            QList<MenuEntry> entries;
            entries << MenuEntry{QStringLiteral("copy"), QStringLiteral("Copy"), QString()}
                    << MenuEntry{QStringLiteral("share"), QStringLiteral("Send"), QString()};
            *out = co_await p->popupMenu(QPointF(20, 30), entries);
        }(m_presenter, &answer);
        QTRY_VERIFY(find(QStringLiteral("menu-share")));
        // Menu items announce a choice with "triggered", where the dialog buttons use "clicked".
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("menu-share")), "triggered"));
        QTRY_VERIFY(answer.has_value());
        // The answer is the entry's key, not its label "Send".
        QCOMPARE(answer->value_or(QString()), QStringLiteral("share"));

        // Second half: a dialog withdrawn by the program must release its caller too. The answer
        // is ignored; what counts is that the coroutine goes on.
        bool done = false;
        auto task2 = [](QmlDialogs *p, bool *d) -> QCoro::Task<> {
            co_await p->confirm(ConfirmSpec{});
            *d = true;
        }(m_presenter, &done);
        // The popup has to be up first, so that dismissAll meets an open dialog.
        QTRY_VERIFY(find(QStringLiteral("dialog-ok")));
        m_presenter->dismissAll();
        QTRY_VERIFY(done);
    }

    // A dialog counts as a moving route while it opens and while it closes, not while it is open.
    void dialogsReportTheirTransitions()
    {
        PromptNavigation routes;
        m_presenter->setRouteObserver(&routes);
        std::optional<bool> answer;
        auto task = [](QmlDialogs *p, std::optional<bool> *out) -> QCoro::Task<> {
            ConfirmSpec spec;
            spec.title = QStringLiteral("Delete this phrase?");
            spec.key = QStringLiteral("route-test");
            *out = co_await p->confirm(spec);
        }(m_presenter, &answer);
        QTRY_VERIFY(find(QStringLiteral("route-test")));
        // Checked without waiting, while the opening is still under way; a wait here could miss
        // it.
        QVERIFY(routes.transitioning());
        QTRY_VERIFY(!routes.transitioning());
        // The count once the dialog stands still, so that a later rise can come only from its
        // closing.
        const int settled = routes.changes();
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("dialog-cancel")), "clicked"));
        // Again no wait: the close must be reported within the click itself.
        QVERIFY(routes.transitioning());
        QTRY_VERIFY(!routes.transitioning());
        QTRY_VERIFY(routes.changes() > settled);
        QTRY_VERIFY(answer.has_value());
        // The observer is a local of this test while the presenter lives on, so it is taken off
        // before it goes out of scope.
        m_presenter->setRouteObserver(nullptr);
    }
};

QTEST_MAIN(TestDialogHost)
#include "tst_dialog_host.moc"
