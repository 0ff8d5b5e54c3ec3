#include "l10n/settings_strings.h"

#include "l10n/nine_languages.h"

QString settingsContentTitle()
{
    static constexpr NineLanguageText text{"内容",    "內容",    "コンテンツ", "콘텐츠", "Contenido",
                                           "Contenu", "Inhalte", "Conteúdo",   "Content"};
    return text.current();
}

QString moreAppsTitle()
{
    static constexpr NineLanguageText text{"实用 App 推荐",  "實用 App 推薦", "便利なアプリ",
                                           "유용한 앱",      "Apps útiles",   "Apps utiles",
                                           "Nützliche Apps", "Apps úteis",    "Handy Apps"};
    return text.current();
}

QString moreSettingsTitle()
{
    static constexpr NineLanguageText text{
        "更多设置",     "更多設定",        "その他の設定",          "추가 설정",
        "Más ajustes",  "Autres réglages", "Weitere Einstellungen", "Mais configurações",
        "More settings"};
    return text.current();
}
