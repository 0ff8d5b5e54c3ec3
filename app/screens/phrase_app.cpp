#include "screens/phrase_app.h"

#include "l10n/lang.h"
#include "l10n/qt_texts.h"

#include <QGuiApplication>
#include <QWindow>

PhraseApp::PhraseApp(QWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(&Lang::instance(), &Lang::currentChanged, this, &PhraseApp::apply);
    apply();
}

QString PhraseApp::title() { return ::tr(QStringLiteral("栖词"), QStringLiteral("Quipstow")); }

void PhraseApp::apply()
{
    const AppLangInfo &info = appLangInfo(Lang::current());
    QLocale::setDefault(info.uiLocale);
    QtTexts::apply(info.uiLocale);
    QGuiApplication::setLayoutDirection(Lang::instance().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    if (m_window)
        m_window->setTitle(title());
}
