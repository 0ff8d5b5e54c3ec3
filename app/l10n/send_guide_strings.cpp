#include "l10n/send_guide_strings.h"

#include "l10n/lang.h"
#include "l10n/nine_languages.h"

QString sendGuideTitle()
{
    static constexpr CnText text{"发送方式",        "傳送方式",      "Sending options",
                                 "送信方法",        "보내는 방법",   "Opciones de envío",
                                 "Options d’envoi", "Sendeoptionen", "Opções de envio"};
    // The nine languages have it written out; the others take it from their tables.
    if (!hasNineLanguageText(Lang::current()))
        return ::tr(QStringLiteral("发送方式"), QStringLiteral("Sending options"));
    return text.text();
}
