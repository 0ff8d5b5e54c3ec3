/*
 * Supplies titles for the settings. Each function passes its nine-language record and the result
 * of ::tr to titleText(), which picks one by the current language. No result is cached, so a title
 * must be asked for again after a language change.
 */
#include "l10n/settings_strings.h"

#include "l10n/lang.h"
#include "l10n/nine_languages.h"

namespace {
// The written-out text in the nine languages, the table's translation in the others.
QString titleText(const CnText &text, const QString &translated)
{
    // The caller has already run ::tr by this point, so that work is done even for the nine
    // languages, where its result is dropped.
    return hasNineLanguageText(Lang::current()) ? text.text() : translated;
}
}  // namespace

QString settingsContentTitle()
{
    static constexpr CnText text{"内容",      "內容",    "Content", "コンテンツ", "콘텐츠",
                                 "Contenido", "Contenu", "Inhalte", "Conteúdo"};
    return titleText(text, ::tr(QStringLiteral("内容"), QStringLiteral("Content")));
}

QString moreAppsTitle()
{
    static constexpr CnText text{"实用 App 推荐", "實用 App 推薦", "Handy Apps",     "便利なアプリ", "유용한 앱",
                                 "Apps útiles",   "Apps utiles",   "Nützliche Apps", "Apps úteis"};
    return titleText(text, ::tr(QStringLiteral("实用 App 推荐"), QStringLiteral("Handy Apps")));
}

QString moreSettingsTitle()
{
    static constexpr CnText text{"更多设置",          "更多設定",    "More settings",   "その他の設定",
                                 "추가 설정",         "Más ajustes", "Autres réglages", "Weitere Einstellungen",
                                 "Mais configurações"};
    return titleText(text, ::tr(QStringLiteral("更多设置"), QStringLiteral("More settings")));
}
