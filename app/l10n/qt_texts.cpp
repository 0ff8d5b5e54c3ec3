/*
 * Installs Qt's own message catalogue for a locale and keeps it in one process-wide slot. apply()
 * empties the slot first, then asks catalogueName() for the name part and loads the file, so a
 * false result leaves the slot empty.
 */
#include "l10n/qt_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {
std::unique_ptr<QTranslator> &installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
}  // namespace

QString QtTexts::catalogueName(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
    case QLocale::C:
        return {};
    case QLocale::Chinese: {
        const QLocale::Territory t = locale.territory();
        // The territory alone is enough for traditional, so Chinese with HongKong and no script
        // gives zh_TW.
        const bool traditional = locale.script() == QLocale::TraditionalHanScript || t == QLocale::Taiwan
            || t == QLocale::HongKong || t == QLocale::Macao;
        return traditional ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
    }
    case QLocale::Portuguese:
        return locale.territory() == QLocale::Portugal ? QStringLiteral("pt_PT") : QStringLiteral("pt_BR");
    default:
        return QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    }
}

bool QtTexts::apply(const QLocale &locale, const QString &folder)
{
    if (installed()) {
        // Qt holds only the pointer, so the translator is taken out before it is destroyed.
        QCoreApplication::removeTranslator(installed().get());
        installed().reset();
    }
    const QString name = catalogueName(locale);
    if (name.isEmpty())
        return false;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // "qt_<name>" gathers the catalogues of Qt's modules (qtbase, qtdeclarative, ...).
    auto translator = std::make_unique<QTranslator>();
    const QString file = dir + QStringLiteral("/qt_") + name + QStringLiteral(".qm");
    if (!QFileInfo::exists(file) || !translator->load(file))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The slot takes ownership; otherwise the translator would be destroyed on return, while
    // installed.
    installed() = std::move(translator);
    return true;
}
