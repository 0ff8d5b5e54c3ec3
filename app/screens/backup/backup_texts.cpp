/*
 * Supplies the wording of backups: sheet headers, the contents of the fill-in template, the header
 * words an import recognises, and the reasons shown for failures. The header functions take the
 * translating function as a parameter, so one definition serves both directions. Export and
 * template pass the current language, while importVocabulary runs the same functions for each app
 * language. A column moved or reworded in a header thus changes what is written and what is
 * recognised together.
 */
#include "screens/backup/backup_texts.h"
#include "widgets/error_text.h"

#include "data/backup_format_error.h"
#include "l10n/lang.h"

namespace {

// Gives ::tr the shape of a PairText, Chinese first and English second, so that it can be passed
// to the header functions.
QString current(const QString &zh, const QString &en) { return ::tr(zh, en); }

QString formatMessage(BackupFormatException::Reason reason)
{
    using R = BackupFormatException::Reason;
    // There is no default case, so a compiler can warn about a reason without a text. Such a
    // reason would fall through to the empty string, and the user would read "Import failed: "
    // with nothing after it.
    switch (reason) {
    case R::excelEmpty:
        return ::tr(QStringLiteral("Excel 文件里没有内容"), QStringLiteral("The Excel file is empty"));
    case R::notUtf8:
        return ::tr(
            QStringLiteral("文件不是 UTF-8 编码，中文会乱码。请在 Excel 里“另存为”→“CSV "
                           "UTF-8（逗号分隔）”，或直接保存成 .xlsx 再导入"),
            QStringLiteral("The file is not UTF-8. In Excel choose \"Save as\" → \"CSV UTF-8\", or save it as .xlsx"));
    case R::noSpreadsheetInZip:
        return ::tr(QStringLiteral("压缩包里没有找到表格（.xlsx 或 .csv）。请把填好的模板和图片放在同一个压缩包里"),
                    QStringLiteral("No spreadsheet (.xlsx or .csv) found in the zip. Put the filled-in template and "
                                   "the pictures in one zip"));
    case R::excelUnreadable:
        return ::tr(QStringLiteral("Excel 文件打不开"), QStringLiteral("Could not open the Excel file"));
    case R::noPhrases:
        // The columns named here are those of templateHeader; if its order changes, this text has
        // to follow.
        return ::tr(QStringLiteral("没有读到常用语。请按模板填写：前三列是分组，第四列是常用语"),
                    QStringLiteral("No phrases found. Use the template: groups in columns A–C, phrase in column D"));
    case R::notValidBackup:
        return ::tr(QStringLiteral("这不是有效的备份文件"), QStringLiteral("This is not a valid backup file"));
    case R::backupTooLarge:
        return ::tr(QStringLiteral("备份文件太大，无法导入"), QStringLiteral("The backup file is too large to import"));
    case R::notFromThisApp:
        return ::tr(QStringLiteral("这不是本软件导出的备份文件"),
                    QStringLiteral("This backup was not exported by this app"));
    case R::backupTooNew:
        return ::tr(QStringLiteral("备份文件的版本太新，请先升级软件"),
                    QStringLiteral("This backup is from a newer version. Please update the app first"));
    case R::backupDamaged:
        return ::tr(QStringLiteral("备份文件的内容已损坏"), QStringLiteral("The backup file is damaged"));
    case R::tooMuchContent:
        return ::tr(QStringLiteral("文件内容太多，无法一次导入。请把它拆成几个小文件再导入"),
                    QStringLiteral("The file holds too much to import at once. Split it into smaller files"));
    }
    return {};
}

}  // namespace

// The order is fixed by importVocabulary, which takes entries 0 to 2 as group words and entry 3 as
// the phrase word. The parameter tr hides the global ::tr here, so the texts come out in the
// caller's language.
QStringList backupSheetHeader(const PairText &tr)
{
    return {tr(QStringLiteral("一级分组"), QStringLiteral("Group 1")),
            tr(QStringLiteral("二级分组"), QStringLiteral("Group 2")),
            tr(QStringLiteral("三级分组"), QStringLiteral("Group 3")),
            tr(QStringLiteral("常用语"), QStringLiteral("Phrase")),
            tr(QStringLiteral("图片文件"), QStringLiteral("Image files")),
            tr(QStringLiteral("附件文件"), QStringLiteral("Attachment files"))};
}

// Kept apart from backupSheetHeader because it is handed over as a separate text in an export and
// registered with addSiblingWord in an import. The template does not have this column.
QString backupSiblingHeader(const PairText &tr)
{
    return tr(QStringLiteral("同名分组序号"), QStringLiteral("Same-name group number"));
}

// The first four columns have to stand in the same places as in backupSheetHeader, since one loop
// in importVocabulary reads both by index. The notes in brackets make these different words, so
// "Phrase" and "Phrase (required)" are both registered.
QStringList templateHeader(const PairText &tr)
{
    return {tr(QStringLiteral("一级分组（可选）"), QStringLiteral("Group 1 (optional)")),
            tr(QStringLiteral("二级分组（可选）"), QStringLiteral("Group 2 (optional)")),
            tr(QStringLiteral("三级分组（可选）"), QStringLiteral("Group 3 (optional)")),
            tr(QStringLiteral("常用语（必填）"), QStringLiteral("Phrase (required)")),
            tr(QStringLiteral("图片（可选）"), QStringLiteral("Images (optional)"))};
}

BackupExportTexts backupExportTexts()
{
    // The fields are filled by position. The last two are both strings, so swapping the sheet name
    // and the sibling header would still compile.
    return {backupSheetHeader(current), ::tr(QStringLiteral("常用语"), QStringLiteral("Phrases")),
            backupSiblingHeader(current)};
}

// Texts and example rows depend on one another: the notes name columns A to E as templateHeader
// lays them out, and the example rows follow the rules the notes give. Everything is in the
// language current at the call.
TemplateTexts templateTexts()
{
    TemplateTexts t;
    // The ② points to the first entry of pictureLines and has to match the number there.
    t.notice = ::tr(QStringLiteral("▶ 使用说明：下面是示例，请改成你自己的内容。纯文字只需填表；带图片才要看②。"),
                    QStringLiteral("▶ The rows below are examples. Text only: just fill the table. Pictures: see ②."));
    t.textLines = {
        ::tr(QStringLiteral("① 文字常用语（只导入这个 Excel 就行，不用压缩）"),
             QStringLiteral("① Text phrases (just import this Excel file, no zip needed)")),
        ::tr(
            QStringLiteral("1. 照着下面的示例填：A、B、C 列是一、二、三级分组（用不到就留空），D 列是常用语（必填）。"),
            QStringLiteral("1. Follow the examples below: columns A–C are group levels 1–3 (leave unused ones empty); "
                           "column D is the phrase (required).")),
        ::tr(QStringLiteral("2. 同一个分组有很多条：分组只写第一行，下面几行留空，会自动放进上一行的分组。"),
             QStringLiteral("2. Many phrases in one group: write the group on the first row only; empty cells reuse "
                            "the group above.")),
        ::tr(QStringLiteral("3. 填好后保存，在 APP 里“设置 → 导入”直接选这个 Excel。"),
             QStringLiteral("3. Save the file, then in the app tap Settings → Import and pick this Excel file.")),
    };
    // The separator and the file names described here are the ones used in the picture column of
    // the example rows below.
    t.pictureLines = {
        ::tr(QStringLiteral("② 图文常用语（带图片才需要看这里）"),
             QStringLiteral("② Phrases with pictures (only needed if you add pictures)")),
        ::tr(QStringLiteral(
                 "1. 在 E 列写图片的文件名，多张用逗号隔开（中文，或英文,都行），例如：红色手机壳.png,蓝色手机壳.png"),
             QStringLiteral(
                 "1. Write the picture file names in column E, separated by commas, e.g. red-case.png,blue-case.png")),
        ::tr(QStringLiteral("2. 把这个 Excel 和图片放进同一个文件夹，一起压缩成 zip，再在 APP 里“设置 → 导入”选这个 "
                            "zip。不知道怎么压缩？点最下方的「压缩教程」标签，有 Windows 和 Mac 的图文教程。"),
             QStringLiteral("2. Put this Excel file and the pictures in one folder, compress them into a zip, then "
                            "pick the zip in the app (Settings → Import). Not sure how? Click the \"Zip guide\" tab at "
                            "the bottom: it has a picture guide for Windows and Mac.")),
        ::tr(QStringLiteral(
                 "3. 图片名要和真实文件名完全一样（包括 .png / .jpg）。导入后提示“N 张图片没找到”，就是名字对不上。"),
             QStringLiteral("3. Picture names must match the real file names exactly, including .png / .jpg. \"N "
                            "pictures not found\" means a name does not match.")),
        ::tr(QStringLiteral("4. 图片支持 jpg、jpeg、png、webp、gif、bmp、heic、heif 格式（导入后会自动压缩）。"),
             QStringLiteral(
                 "4. Pictures can be jpg, jpeg, png, webp, gif, bmp, heic or heif (they are compressed on import).")),
    };
    // This is the tab name with its quotation marks, exactly as it occurs in the second picture
    // step, in both languages. guideSheet below is the same name without the marks. Renaming the
    // tab means changing all three.
    t.highlight = ::tr(QStringLiteral("「压缩教程」"), QStringLiteral("\"Zip guide\""));
    t.phrasesSheet = ::tr(QStringLiteral("常用语"), QStringLiteral("Phrases"));
    t.guideSheet = ::tr(QStringLiteral("压缩教程"), QStringLiteral("Zip guide"));
    // Two example rows belong to this group; sharing the string keeps them from drifting into two
    // groups.
    const QString products = ::tr(QStringLiteral("产品"), QStringLiteral("Products"));
    // Each row has the five cells of templateHeader, with {} for an empty one. Rows without groups
    // show the rule from the notes: "The red one is in stock" follows a row of Products and Cases
    // and so belongs there, while the cable row names its groups again because the second level
    // changes.
    t.rows = {
        templateHeader(current),
        {products,
         ::tr(QStringLiteral("手机壳"), QStringLiteral("Cases")),
         {},
         ::tr(QStringLiteral("这款手机壳有红色和蓝色，您看哪个好？"),
              QStringLiteral("This case comes in red and blue. Which do you prefer?")),
         ::tr(QStringLiteral("红色手机壳.png,蓝色手机壳.png"), QStringLiteral("red-case.png,blue-case.png"))},
        {{},
         {},
         {},
         ::tr(QStringLiteral("红色款现货，今天下单明天发货。"),
              QStringLiteral("The red one is in stock and ships tomorrow.")),
         ::tr(QStringLiteral("红色手机壳.png"), QStringLiteral("red-case.png"))},
        {products,
         ::tr(QStringLiteral("充电线"), QStringLiteral("Cables")),
         {},
         ::tr(QStringLiteral("1.5 米快充线，支持 66W。"), QStringLiteral("1.5 m fast-charging cable, 66 W.")),
         {}},
        {::tr(QStringLiteral("售前"), QStringLiteral("Pre-sale")),
         ::tr(QStringLiteral("问候"), QStringLiteral("Greetings")),
         {},
         ::tr(QStringLiteral("您好，很高兴为您服务！"), QStringLiteral("Hello, happy to help!")),
         {}},
        {{}, {}, {}, ::tr(QStringLiteral("请问有什么可以帮您？"), QStringLiteral("How can I help you?")), {}},
        {::tr(QStringLiteral("售后"), QStringLiteral("After-sale")),
         ::tr(QStringLiteral("退换货"), QStringLiteral("Returns")),
         ::tr(QStringLiteral("运费"), QStringLiteral("Shipping")),
         ::tr(QStringLiteral("退货运费由我们承担，请放心。"), QStringLiteral("We cover the return shipping.")),
         {}},
        {{}, {}, {}, ::tr(QStringLiteral("7 天内可以无理由退换。"), QStringLiteral("Free returns within 7 days.")), {}},
        {::tr(QStringLiteral("催付款"), QStringLiteral("Payment")),
         {},
         {},
         ::tr(QStringLiteral("亲，订单还没付款哦，需要帮您留着吗？"),
              QStringLiteral("Your order is still unpaid. Shall I hold it?")),
         {}},
    };
    return t;
}

// Header words are collected for all app languages and not just the current one, so a file made
// with the app in English can still be read after a switch to Chinese. The words are added to
// those the built-in vocabulary already has.
ImportVocabulary importVocabulary()
{
    ImportVocabulary v = ImportVocabulary::builtIn();
    for (const AppLang lang : allAppLangs()) {
        const QString code = appLangInfo(lang).code;
        // localizedText takes English before Chinese, the reverse of PairText, so the arguments
        // are swapped on purpose. The lambda refers to code and must not be kept beyond this round
        // of the loop.
        const PairText in = [&code](const QString &zh, const QString &en) { return localizedText(code, en, zh); };
        for (const QStringList &header : {backupSheetHeader(in), templateHeader(in)}) {
            // Columns 0 to 2 are the group levels. The English headers, for example, add "Group 1"
            // to "Group 3" and the same three with "(optional)". The picture and attachment
            // headers are not registered here.
            for (int i = 0; i < 3; ++i)
                v.addGroupWord(header[i]);
            v.addPhraseWord(header[3]);
        }
        v.addSiblingWord(backupSiblingHeader(in));
    }
    // Set once, after the loop: a single name in the current language, not a word to recognise.
    v.fallbackGroup = ::tr(QStringLiteral("导入的常用语"), QStringLiteral("Imported phrases"));
    return v;
}

QString zipGuideAsset()
{
    // There are only two pictures, so any language other than Chinese gets the English one. The
    // ":/" makes it a Qt resource path, which the default loadAsset opens with QFile.
    return Lang::isZh() ? QStringLiteral(":/assets/guides/zip_guide_zh.png")
                        : QStringLiteral(":/assets/guides/zip_guide_en.png");
}

// Goes from the specific to the general: a format error has a text for its reason, a rejection
// without a message of its own gets the limit text, and the rest goes to errorMessage. A rejection
// that does carry a user message skips the second step, so its own words are not replaced.
QString importFailureText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const BackupFormatException *>(&error))
        return formatMessage(e->reason());
    // What the readers refuse is always a file over one of the import's limits.
    if (const auto *e = dynamic_cast<const AppError *>(&error);
        e && e->kind() == AppError::Kind::rejected && e->userMessage().isEmpty())
        return ::tr(QStringLiteral("文件超出了导入的限制"), QStringLiteral("The file is over a limit of the import"));
    return errorMessage(error);
}

// Used for the backup export and for saving the template. Only BackupTooLarge has its own wording;
// other errors go to errorMessage.
QString exportFailureText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const BackupTooLarge *>(&error)) {
        // Numbers are formatted for the app's language and not the system's, so in an English
        // locale 10000 reads 10,000. The limits come from the exception, which keeps the text
        // right when they change. The three strings go into one arg call, which fills %1 to %3 in
        // a single pass.
        const QLocale locale = appLangInfo(Lang::current()).locale;
        const QString phrases = locale.toString(e->maxPhrases());
        const QString chars = locale.toString(e->maxChars());
        const QString files = locale.toString(e->maxFiles());
        return ::tr(QStringLiteral("常用语库太大，放不进一个备份文件：一个备份最多 %1 条常用语、%2 个字、%3 个图片和附件")
                        .arg(phrases, chars, files),
                    QStringLiteral("The phrase library is too large for one backup file: a backup holds at most %1 phrases, "
                                   "%2 characters of text and %3 pictures and attachments")
                        .arg(phrases, chars, files));
    }
    return errorMessage(error);
}
