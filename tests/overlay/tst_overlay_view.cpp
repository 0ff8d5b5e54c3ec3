// The floating window's views rendered offscreen at the sizes the window takes: the panel at its
// three heights, its mode bar, group column, cards and action rows, and the collapsed handle. The
// pictures are written to $QUIPSTOW_SHOTS (default: overlay-shots/ in the working folder) to look at.
#include "l10n/lang.h"
#include "overlay_harness.h"
#include "screens/phrases/phrase_list_model.h"
#include "theme.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml>
#include <QtTest>

// Both functions are declared by hand so that initTestCase can call them; the QML types must be
// registered before the component that uses them is loaded.
void qml_register_types_Quipstow();
void qml_register_types_QuipstowOverlay();

namespace {
// This is a global because a Qt message handler is a plain function and can't carry an object with
// it.
QStringList qmlWarnings;
// Warnings and critical messages from all of Qt are kept, not only those from QML. Nothing is
// passed on to the previous handler, so they show up only when noWarnings prints them.
void keepQmlWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings << text;
}
}  // namespace

// The slots run in the order they are declared and share one harness, one window and one QML root.
// Each test therefore puts back what the next relies on: cards closed, mode 0, English, the panel
// expanded. noWarnings comes last because it judges the messages gathered by all the others.
class TstOverlayView : public QObject {
    Q_OBJECT

    QQmlEngine *m_engine = nullptr;
    // The QML root holds plain pointers to this harness's home and observer, so the harness has to
    // outlive it.
    std::unique_ptr<OverlayHarness> m_window;
    OverlayHarness::Seeded m_seeded;
    QList<LibraryItem> m_files;
    std::unique_ptr<QQuickWindow> m_view;
    QQuickItem *m_root = nullptr;
    QString m_shots;

    // Searches the visual tree breadth first. isVisible() is also false when a parent is hidden,
    // so a null result means either that the item doesn't exist or that it can't be seen.
    QQuickItem *find(const QString &name) const
    {
        QList<QQuickItem *> todo{m_view->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            todo << item->childItems();
        }
        return nullptr;
    }
    // The rectangle is in scene coordinates, so items from different parents can be compared. A
    // missing item gives an empty rectangle, which is why the tests check isEmpty() where an item
    // must be there.
    QRectF rectOf(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // Sizes the window as the native side would and lets the view lay itself out.
    QImage show(QSize size, const QString &shot)
    {
        m_view->resize(size);
        // The root is sized separately because making the window larger or smaller doesn't resize
        // an item that is merely parented to its content item.
        m_root->setSize(size);
        // Runs the event loop for a moment so that bindings, layouts and delegates settle before
        // the picture is taken and positions are read.
        QTest::qWait(50);
        const QImage image = m_view->grabWindow();
        image.save(m_shots + "/" + shot + ".png");
        return image;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void panelHeights_data();
    void panelHeights();
    void openCardShowsItsActions();
    void libraryAndClipboardModes();
    void localeFollowsTheLanguage();
    void tapOnACardCopiesIt();
    void handle();
    void noWarnings();
};

void TstOverlayView::initTestCase()
{
    // Installed first, so that warnings from loading the QML are caught as well.
    qInstallMessageHandler(keepQmlWarnings);
    // The graphics API has to be chosen before the first QQuickWindow exists, and the style before
    // any QML that imports the controls is loaded; later calls would have no effect.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Lang::setCurrent(AppLang::en);
    qml_register_types_Quipstow();
    qml_register_types_QuipstowOverlay();
    m_shots = qEnvironmentVariable("QUIPSTOW_SHOTS", QDir::currentPath() + "/overlay-shots");
    QDir().mkpath(m_shots);

    m_window = std::make_unique<OverlayHarness>();
    m_seeded = OverlayHarness::seed();
    m_files = OverlayHarness::seedLibrary(LibraryKind::doc, {"Report.pdf", "notes.txt"});
    // The group is saved before start() so that it is there when the window reads its settings;
    // the tests look for the first phrase card of this very group.
    OverlaySettings settings;
    settings.groupId = m_seeded.d;
    awaitTask(settings.save());
    QVERIFY(m_window->start());

    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_view = std::make_unique<QQuickWindow>();
    m_view->setColor(Qt::transparent);
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/QuipstowOverlay/overlay/OverlayApp.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // Initial properties are set before the bindings are first evaluated, so no binding sees a
    // null home and leaves a warning behind.
    QObject *made =
        component.createWithInitialProperties({{"home", QVariant::fromValue<QObject *>(m_window->home.get())},
                                               {"observer", QVariant::fromValue<QObject *>(&m_window->observer)}});
    QVERIFY2(made, qPrintable(component.errorString()));
    m_root = qobject_cast<QQuickItem *>(made);
    // The visual parent puts the root on screen and within reach of find(). It doesn't own the
    // item, so cleanupTestCase deletes it by hand.
    m_root->setParentItem(m_view->contentItem());
    m_view->show();
}

void TstOverlayView::cleanupTestCase()
{
    // The order matters: the QML root goes first, while the window and the home it points to are
    // still alive, and the harness goes last. The engine is a child of this object and outlasts
    // them all.
    delete m_root;
    m_view.reset();
    m_window.reset();
}

void TstOverlayView::panelHeights_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("height");
    // A 360 × 640 screen under a 24-pixel status bar.
    QTest::newRow("half") << 0.5 << 320;
    QTest::newRow("three quarters") << 0.75 << 480;
    // The smaller heights are shares of the whole screen, 640 × 0.5 = 320 and 640 × 0.75 = 480.
    // The full height would be 640 but is held at 640 - 24 = 616, the room below the status bar.
    QTest::newRow("full") << 1.0 << 616;
}

void TstOverlayView::panelHeights()
{
    QFETCH(double, ratio);
    QFETCH(int, height);
    awaitTask(m_window->home->snapHeightAsync(ratio));
    QCOMPARE(m_window->home->expandedWindowSize(), QSize(360, height));
    const QImage image = show(m_window->home->expandedWindowSize(), QStringLiteral("panel-%1").arg(height));
    // The grabbed picture is in device pixels; dividing by the ratio makes the check hold on
    // scaled screens too.
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(360, height));

    QCOMPARE(rectOf("overlay-panel"), QRectF(0, 0, 360, height));
    // Header 58 high with the title, three 46 × 40 height keys and the close key.
    const QRectF title = rectOf("overlay-title");
    QVERIFY(title.center().y() > 0 && title.center().y() < 58);
    for (const QString &key : {"overlay-height-0.5", "overlay-height-0.75", "overlay-height-1"}) {
        const QRectF r = rectOf(key);
        QCOMPARE(r.size(), QSizeF(46, 40));
        QVERIFY2(r.top() >= 0 && r.bottom() <= 58, qPrintable(key));
    }
    QVERIFY(rectOf("overlay-close").right() <= 360);
    // The mode bar below it: four modes, then Add and Back to the app.
    QCOMPARE(rectOf("overlay-modes"), QRectF(0, 58, 360, 56));
    QVERIFY(find("mode-5") && find("mode-4") && !find("mode-6"));
    QCOMPARE(rectOf("mode-0").center().x(), 22.0);  // 36 / 2 + 4
    // The terms add up to 360: a centre 22 from the right edge, as mode-0's is from the left, plus
    // 22 to the key's own edge.
    QCOMPARE(rectOf("mode-4").right(), 360.0 - 4 - 18 + 22);
    // The search field, then the 80-wide group column beside the phrase cards.
    const QRectF search = rectOf("search0");
    // The header's 58 and the mode bar's 56 end at 114, so the field may not start above that.
    QVERIFY(search.top() >= 114 && search.height() > 30);
    const QRectF groups = rectOf("overlay-groups");
    QCOMPARE(groups.width(), 80.0);
    QVERIFY(groups.top() > search.bottom());
    // This is tightest at the half height, where the groups have only 320 in all and the key must
    // still be inside the panel.
    QVERIFY(rectOf("overlay-manage-groups").bottom() <= height);
    const QRectF card = rectOf("overlay-phrase-" + m_seeded.firstInD);
    QVERIFY(card.left() > 80 && card.right() <= 360);
    // A one-line card without pictures has its expand key in the line's middle.
    const QRectF text = rectOf("overlay-phrase-text-" + m_seeded.firstInD);
    const QRectF expand = rectOf("overlay-phrase-expand-" + m_seeded.firstInD);
    QVERIFY2(qAbs(expand.center().y() - text.center().y()) <= 1, qPrintable(QString::number(expand.center().y())));
}

void TstOverlayView::openCardShowsItsActions()
{
    awaitTask(m_window->home->snapHeightAsync(0.75));
    const QString id = m_seeded.firstInD;
    m_window->home->togglePhrase(id);
    show(m_window->home->expandedWindowSize(), "panel-open-card");
    const QRectF card = rectOf("overlay-phrase-" + id);
    QStringList keys{"overlay-copy-", "overlay-share-", "overlay-edit-", "overlay-delete-"};
    QList<QRectF> actions;
    for (const QString &key : keys) {
        actions << rectOf(key + id);
        // An action that wasn't found has an empty rectangle, so this catches a missing one before
        // its position is compared.
        QVERIFY2(!actions.last().isEmpty(), qPrintable(key));
        QVERIFY(actions.last().left() >= card.left() && actions.last().right() <= card.right() + 0.5);
    }
    // Short English labels fit into one row, spread across the card.
    for (const QRectF &r : actions)
        QCOMPARE(r.top(), actions.first().top());
    QVERIFY(actions[0].right() <= actions[1].left() && actions[2].right() <= actions[3].left());

    // Asking to delete brings up a confirm and a cancel key for the same card; nothing is deleted
    // here.
    m_window->home->askDelete(id);
    show(m_window->home->expandedWindowSize(), "panel-confirm-delete");
    const QRectF confirm = rectOf("overlay-confirm-delete-" + id);
    const QRectF cancel = rectOf("overlay-cancel-" + id);
    QVERIFY(!confirm.isEmpty() && !cancel.isEmpty());
    QVERIFY(cancel.right() <= confirm.left());
    QVERIFY2(card.right() - confirm.right() < 2, "packed to the end");
    // The second toggle undoes the one at the start, since the tests that follow use the same
    // window.
    m_window->home->togglePhrase(id);
}

void TstOverlayView::libraryAndClipboardModes()
{
    awaitTask(m_window->home->snapHeightAsync(0.5));
    m_window->home->setMode(2);
    const QString id = m_files.first().id();
    m_window->home->toggleItem(id);
    show(m_window->home->expandedWindowSize(), "panel-files");
    // The search field's name carries the mode's number, so this also proves that the switch to
    // mode 2 has reached the view.
    QVERIFY(find("search2"));
    const QRectF row = rectOf("overlay-item-" + id);
    QVERIFY(row.left() > 80 && row.right() <= 360);
    QVERIFY(find("overlay-item-copy-" + id) && find("overlay-item-share-" + id));
    // Nothing answered where files are saved: no Save.
    QVERIFY(!find("overlay-item-save-" + id));
    m_window->home->toggleItem(id);
    m_window->home->setQuery("nothing like it");
    show(m_window->home->expandedWindowSize(), "panel-files-no-match");
    QVERIFY(find("overlay-empty"));
    m_window->home->setMode(3);
    show(m_window->home->expandedWindowSize(), "panel-clipboard");
    // The clipboard mode has neither a search field nor a group column.
    QVERIFY(!find("search3") && !find("overlay-groups"));
    QVERIFY(find("clipboard-empty"));
    // The following tests look for search0 and a phrase card, which belong to mode 0.
    m_window->home->setMode(0);
}

void TstOverlayView::localeFollowsTheLanguage()
{
    // Reads the property afresh at each call. The checks come right after setCurrent without
    // waiting, so the locale has to follow at once and without reloading the QML.
    auto localeName = [this] { return QQmlProperty::read(m_root, "locale").toLocale().name(); };
    QCOMPARE(localeName(), QStringLiteral("en_US"));
    Lang::setCurrent(AppLang::ja);
    QCOMPARE(localeName(), QStringLiteral("ja_JP"));
    show(m_window->home->expandedWindowSize(), "panel-ja");
    QCOMPARE(find("search0")->property("placeholderText").toString(), QStringLiteral("フレーズを検索"));
    // Javanese has no localisation of the standard controls: they speak English.
    Lang::setCurrent(AppLang::jv);
    QCOMPARE(localeName(), QStringLiteral("en_US"));
    // Puts English back for the tests that still follow.
    Lang::setCurrent(AppLang::en);
}

void TstOverlayView::tapOnACardCopiesIt()
{
    // Lays the panel out at its current size first, so the point to click is taken from up-to-date
    // positions.
    show(m_window->home->expandedWindowSize(), "panel-before-tap");
    const QRectF text = rectOf("overlay-phrase-text-" + m_seeded.firstInD);
    QVERIFY(!text.isEmpty());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, text.center().toPoint());
    // The click only starts the copy, so the result is waited for; exactly one copy may arrive.
    QTRY_COMPARE(m_window->copies.size(), 1);
    QCOMPARE(m_window->copies.first().second, std::optional<QString>("first"));
    // Copying also collapses the window, again after a delay. The expand() below opens it for the
    // next test.
    QTRY_VERIFY(!m_window->home->expanded());
    awaitTask(m_window->home->expand());
}

void TstOverlayView::handle()
{
    awaitTask(m_window->home->minimize());
    const QSize size = m_window->home->collapsedWindowSize();
    QCOMPARE(size, QSize(14, 92));
    const QImage image = show(size, "handle-right");
    QVERIFY(!find("overlay-panel"));
    const QRectF pill = rectOf("overlay-handle-pill");
    QCOMPARE(pill, QRectF(0, 0, 14, 92));
    // Scaled back to 14 × 92, the picture can be sampled at logical coordinates whatever the
    // device pixel ratio is.
    const QImage logical = image.scaled(size);
    // A white pill with a dark rim, and nothing painted beside it.
    QCOMPARE(logical.pixelColor(7, 46), QColor(Qt::white));
    QVERIFY(logical.pixelColor(7, 2).lightness() < 100);
    QVERIFY(logical.pixelColor(3, 46).lightness() < 100);
    // Opposite corners are compared with each other, so the check needs no fixed background
    // colour, only the same one on both sides of the pill.
    QCOMPARE(logical.pixelColor(0, 0), logical.pixelColor(13, 91));
    awaitTask(m_window->home->expand());
}

void TstOverlayView::noWarnings() { QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n'))); }

// Unlike the guiless main, this one creates a GUI application, which QQuickWindow requires.
QTEST_MAIN(TstOverlayView)
#include "tst_overlay_view.moc"
