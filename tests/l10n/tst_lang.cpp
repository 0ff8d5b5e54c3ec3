/*
 * Checks how the program chooses its language and finds texts in it, from locale names and the
 * saved language file through placeholder patterns and count forms to the shipped tables and Qt's
 * own texts. The current language and the translation tables are state shared by all tests. Qt
 * Test therefore runs init before each test function and data row, to put small tables in for "de"
 * and "zh-Hant", and cleanup afterwards, to remove them and return to English. A test that
 * replaces the table of another code has to put that back itself.
 */
#include "l10n/lang.h"
#include "l10n/qt_texts.h"
#include "l10n/send_guide_strings.h"
#include "l10n/settings_strings.h"
#include "l10n/translations.h"

#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

// Lets AppLang values serve as columns of the test data.
Q_DECLARE_METATYPE(AppLang)

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// A failing check in here leaves only this helper: the failure is recorded, but the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The marker for a missing file lets a test tell it from an empty one, which reads as no bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The entries overlap and misfit on purpose: two keys fit the same text, one key is a bare
// placeholder, one translation has a placeholder its key lacks, and one key is full of characters
// special to regular expressions.
const l10n::Table kGerman = {
    {u("Save"), u("Speichern")},
    {u("{P0} selected"), u("{P0} ausgewählt")},
    {u("{P0}"), u("«{P0}»")},
    {u("Delete {P0} of {P1}"), u("{P1}: {P0} löschen")},
    {u("{P3} x {P7}"), u("{P7} × {P3}")},
    {u("Copied {P0}"), u("Kopiert: {P0}")},
    {u("Copied {P0} files"), u("{P0} Dateien kopiert")},
    {u("{P0} and {P0}"), u("{P0} und {P0}")},
    {u("{P0} left"), u("{P0} übrig {P1}")},
    {u("Cost (${P0})?"), u("Preis ({P0} $)?")},
};

// Traditional Chinese is looked up by the Simplified Chinese text, not by the English one as in
// the German table.
const l10n::Table kTraditional = {
    {u("保存"), u("儲存")},
    {u("已选择 {P0} 项"), u("已選擇 {P0} 項")},
};

}  // namespace

class LangTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        l10n::setTranslationTableForTesting(QStringLiteral("de"), kGerman);
        l10n::setTranslationTableForTesting(QStringLiteral("zh-Hant"), kTraditional);
    }
    void cleanup()
    {
        // Passing no value removes the replacement, so the shipped table is in use again.
        l10n::setTranslationTableForTesting(QStringLiteral("de"), std::nullopt);
        l10n::setTranslationTableForTesting(QStringLiteral("zh-Hant"), std::nullopt);
        Lang::setCurrent(AppLang::en);
    }

    void languageList()
    {
        QCOMPARE(allAppLangs().size(), 29);
        QCOMPARE(Lang::menuLanguages().size(), 29);
        // Putting the menu's languages into a set drops duplicates, so a size of 29 shows that
        // each appears once.
        QCOMPARE(QSet<AppLang>(Lang::menuLanguages().begin(), Lang::menuLanguages().end()).size(), 29);
        QSet<QString> codes;
        for (AppLang l : allAppLangs()) {
            const auto &info = appLangInfo(l);
            QCOMPARE(info.value, l);
            codes.insert(info.code);
            QCOMPARE(appLangFromCode(info.code), std::optional<AppLang>(l));
            // These two have an interface locale that differs from their own: Indonesian for
            // Javanese and English for Hausa, as checked below.
            if (l != AppLang::jv && l != AppLang::ha)
                QCOMPARE(info.uiLocale, info.locale);
        }
        // Equal counts here mean that no two languages share a code, which the way back from code
        // to language depends on.
        QCOMPARE(codes.size(), 29);
        QCOMPARE(appLangInfo(AppLang::jv).uiLocale.language(), QLocale::Indonesian);
        QCOMPARE(appLangInfo(AppLang::jv).locale.language(), QLocale::Javanese);
        QCOMPARE(appLangInfo(AppLang::ha).uiLocale.language(), QLocale::English);
        QCOMPARE(appLangInfo(AppLang::ptBr).locale.territory(), QLocale::Brazil);
        QCOMPARE(appLangInfo(AppLang::zhHant).locale.script(), QLocale::TraditionalHanScript);
        QCOMPARE(appLangInfo(AppLang::zh).locale.script(), QLocale::SimplifiedHanScript);
        QCOMPARE(appLangInfo(AppLang::zhHant).label, u("繁體中文"));
        QCOMPARE(appLangInfo(Lang::menuLanguages().at(2)).code, u("zh-Hant"));
        QCOMPARE(appLangInfo(Lang::menuLanguages().last()).code, u("ha"));
    }

    void englishAndChineseNeverLookUp()
    {
        // Planted tables with a wrong answer reveal a lookup: if English or Chinese consulted a
        // table, "wrong" would come out.
        l10n::setTranslationTableForTesting(QStringLiteral("en"), l10n::Table{{u("Save"), u("wrong")}});
        l10n::setTranslationTableForTesting(QStringLiteral("zh"), l10n::Table{{u("Save"), u("wrong")}});
        Lang::setCurrent(AppLang::en);
        // Mind the order of arguments: tr takes the Chinese text first and then the English one,
        // while localizedText takes the code, then English, then Chinese.
        QCOMPARE(::tr(u("保存"), u("Save")), u("Save"));
        Lang::setCurrent(AppLang::zh);
        QCOMPARE(::tr(u("保存"), u("Save")), u("保存"));
        QVERIFY(Lang::isZh());
        Lang::setCurrent(AppLang::de);
        QCOMPARE(::tr(u("保存"), u("Save")), u("Speichern"));
        QVERIFY(!Lang::isZh());
        // The text fits the key "{P0} selected" with P0 = 3, which is then put into the German
        // pattern.
        QCOMPARE(Lang::instance().tr(u("已选择 3 项"), u("3 selected")), u("3 ausgewählt"));
        // cleanup restores only "de" and "zh-Hant", so these two are removed here.
        l10n::setTranslationTableForTesting(QStringLiteral("en"), std::nullopt);
        l10n::setTranslationTableForTesting(QStringLiteral("zh"), std::nullopt);

        QCOMPARE(localizedText(u("en"), u("Save"), u("保存")), u("Save"));
        // For "zh" localizedText gives the English text, just as for an unknown code; choosing the
        // Chinese one is done by tr.
        QCOMPARE(localizedText(u("zh"), u("Save"), u("保存")), u("Save"));
        QCOMPARE(localizedText(u("xx"), u("Save"), u("保存")), u("Save"));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *code, const char *en, const char *zh, const char *expected) {
            QTest::newRow(name) << u(code) << u(en) << u(zh) << u(expected);
        };
        row("exact", "de", "Save", "保存", "Speichern");
        row("pattern", "de", "3 selected", "已选择 3 项", "3 ausgewählt");
        // A placeholder also takes in line breaks: here P0 is "a\nb".
        row("value spans lines", "de", "a\nb selected", "", "a\nb ausgewählt");
        // P0 = 2 and P1 = 5 are put in by name and not by position, so the translation may swap
        // them.
        row("reordered", "de", "Delete 2 of 5", "", "5: 2 löschen");
        row("names need not be consecutive", "de", "4 x 9", "", "9 × 4");
        // Both "Copied {P0}" and "Copied {P0} files" fit. The key with more fixed text wins; the
        // other would give "Kopiert: 4 files".
        row("longest literal first", "de", "Copied 4 files", "", "4 Dateien kopiert");
        row("shorter key still fits", "de", "Copied notes.txt", "", "Kopiert: notes.txt");
        row("repeated name agrees", "de", "ab and ab", "", "ab und ab");
        // P0 would have to be "ab" and "cd" at once, so the key does not fit and the English text
        // stays.
        row("repeated name differs", "de", "ab and cd", "", "ab and cd");
        // The key captures only P0, so the {P1} in the translation has no value and is left as
        // written.
        row("unfilled placeholder stays", "de", "2 left", "", "2 übrig {P1}");
        row("regex characters are literal", "de", "Cost ($5)?", "", "Preis (5 $)?");
        // An x stands where the key has an opening bracket, so the key's special characters have
        // to be matched as they are.
        row("regex characters must match", "de", "Cost x$5)?", "", "Cost x$5)?");
        // Used as a pattern, "{P0}" would fit any text and give "«Unknown»" here; it counts only
        // when the text is exactly the key, as in the next row.
        row("bare placeholder is no pattern", "de", "Unknown", "", "Unknown");
        row("bare placeholder exact", "de", "{P0}", "", "«{P0}»");
        // In a regular expression "$" also matches before a final line break, so the end has to be
        // tested more strictly for this text to stay untranslated.
        row("anchored at the very end", "de", "3 selected\n", "", "3 selected\n");
        row("anchored at the start", "de", "x Save", "", "x Save");
        row("missing falls back to English", "de", "Rename", "重命名", "Rename");
        row("zh-Hant keyed by Chinese", "zh-Hant", "Save", "保存", "儲存");
        row("zh-Hant pattern", "zh-Hant", "7 selected", "已选择 7 项", "已選擇 7 項");
        // With no entry, Traditional Chinese falls back to the Simplified text, whereas the other
        // languages fall back to English.
        row("zh-Hant falls back to simplified", "zh-Hant", "New", "新建", "新建");
    }
    void lookup()
    {
        QFETCH(QString, code);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QFETCH(QString, expected);
        // Each row runs twice, once with the code given and once through the current language, and
        // both ways must agree.
        QCOMPARE(localizedText(code, en, zh), expected);
        Lang::setCurrent(*appLangFromCode(code));
        QCOMPARE(::tr(zh, en), expected);
    }

    void loadLanguageFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<AppLang>("expected");
        QTest::addColumn<QByteArray>("fileAfter");
        // The current value before load is ko: "keeps" means ko.
        QTest::newRow("yue rewritten") << QByteArray("yue") << AppLang::zhHant << QByteArray("zh-Hant");
        // Only "yue" is replaced in the file, by the code now used. The other rows expect the file
        // byte for byte as it was, even with a line end.
        QTest::newRow("yue with spaces") << QByteArray(" yue\n") << AppLang::zhHant << QByteArray("zh-Hant");
        // Both the name of the value and the language code are understood, and neither is
        // rewritten into the other.
        QTest::newRow("value name") << QByteArray("ptBr") << AppLang::ptBr << QByteArray("ptBr");
        QTest::newRow("code") << QByteArray("pt-BR") << AppLang::ptBr << QByteArray("pt-BR");
        QTest::newRow("line end") << QByteArray("de\n") << AppLang::de << QByteArray("de\n");
        QTest::newRow("traditional") << QByteArray("zh-Hant") << AppLang::zhHant << QByteArray("zh-Hant");
        QTest::newRow("unknown keeps") << QByteArray("xx") << AppLang::ko << QByteArray("xx");
        QTest::newRow("case matters") << QByteArray("DE") << AppLang::ko << QByteArray("DE");
        QTest::newRow("empty keeps") << QByteArray("  \n") << AppLang::ko << QByteArray("  \n");
        QTest::newRow("not UTF-8 keeps") << QByteArray("\xff\xfe") << AppLang::ko << QByteArray("\xff\xfe");
        // Null bytes mean that no file is written at all, and loading must not create one either.
        QTest::newRow("no file keeps") << QByteArray() << AppLang::ko << QByteArray("<missing>");
    }
    void loadLanguageFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(AppLang, expected);
        QFETCH(QByteArray, fileAfter);
        TestEnv env;
        const QString path = env.appDataDir() + QStringLiteral("/language.txt");
        if (!content.isNull())
            writeFile(path, content);
        Lang::setCurrent(AppLang::ko);
        awaitTask(Lang::load());
        QCOMPARE(Lang::current(), expected);
        QCOMPARE(readFile(path), fileAfter);
    }

    void setWritesCodeAndNotifies()
    {
        TestEnv env;
        Lang::setCurrent(AppLang::en);
        // The spy starts after the switch to English, so it counts only what set() causes.
        QSignalSpy changed(&Lang::instance(), &Lang::currentChanged);
        awaitTask(Lang::set(AppLang::ptBr));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(Lang::instance().code(), u("pt-BR"));
        QCOMPARE(readFile(env.appDataDir() + QStringLiteral("/language.txt")), QByteArray("pt-BR"));
        // Setting the language that is already current sends no second signal.
        awaitTask(Lang::set(AppLang::ptBr));
        QCOMPARE(changed.size(), 1);

        // A write that fails still switches the language for this run.
        QVERIFY(QFile::remove(env.appDataDir() + QStringLiteral("/language.txt")));
        // A folder now stands at the path of the temporary file, and the folder inside keeps it
        // from being removed as an empty one, so the new file cannot be written.
        QVERIFY(QDir().mkpath(env.appDataDir() + QStringLiteral("/language.txt.tmp/blocker")));
        awaitTask(Lang::set(AppLang::ar));
        QCOMPARE(Lang::current(), AppLang::ar);
        QVERIFY(Lang::instance().rightToLeft());
        QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/language.txt")));
    }

    void resolveLocale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<AppLang>("expected");
        // Without a script in the name the territory decides: Taiwan, Hong Kong and Macao mean
        // Traditional Chinese, with "_" or "-" as separator.
        QTest::newRow("zh_TW") << u("zh_TW") << AppLang::zhHant;
        QTest::newRow("zh_HK") << u("zh-HK") << AppLang::zhHant;
        QTest::newRow("zh_MO") << u("zh_MO") << AppLang::zhHant;
        QTest::newRow("zh_Hant") << u("zh_Hant") << AppLang::zhHant;
        // A script in the name outweighs the territory, so Hans with TW stays Simplified.
        QTest::newRow("zh_Hans_TW") << u("zh_Hans_TW") << AppLang::zh;
        QTest::newRow("zh") << u("zh") << AppLang::zh;
        QTest::newRow("zh_SG") << u("zh_SG") << AppLang::zh;
        // Cantonese counts as Traditional unless the name says Hans, as in the next row.
        QTest::newRow("yue") << u("yue") << AppLang::zhHant;
        QTest::newRow("yue_Hans") << u("yue_Hans") << AppLang::zh;
        // Brazilian is the Portuguese on offer, so any Portuguese name leads to it.
        QTest::newRow("pt_PT") << u("pt_PT") << AppLang::ptBr;
        QTest::newRow("pt") << u("pt") << AppLang::ptBr;
        // "jw" here and "in" below are outdated codes for Javanese and Indonesian that systems may
        // still report.
        QTest::newRow("jw legacy") << u("jw_ID") << AppLang::jv;
        QTest::newRow("in legacy") << u("in") << AppLang::id;
        QTest::newRow("de_AT") << u("de_AT") << AppLang::de;
        // The encoding after the dot must not hide the territory before it.
        QTest::newRow("POSIX name") << u("zh_TW.UTF-8") << AppLang::zhHant;
        QTest::newRow("ha") << u("ha_NG") << AppLang::ha;
        QTest::newRow("unlisted") << u("nl_NL") << AppLang::en;
        QTest::newRow("unknown") << u("xx_YY") << AppLang::en;
        QTest::newRow("C") << u("C") << AppLang::en;
    }
    void resolveLocale()
    {
        QFETCH(QString, name);
        QFETCH(AppLang, expected);
        QCOMPARE(Lang::resolveLocale(name), expected);
    }

    void resolveLocaleObject()
    {
        // The script is left open here, so Taiwan decides; the next check names Simplified
        // Chinese, and that wins over the territory.
        QCOMPARE(Lang::resolveLocale(QLocale(QLocale::Chinese, QLocale::AnyScript, QLocale::Taiwan)), AppLang::zhHant);
        QCOMPARE(Lang::resolveLocale(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::Taiwan)),
                 AppLang::zh);
        QCOMPARE(Lang::resolveLocale(QLocale(QLocale::Javanese)), AppLang::jv);
    }

    void nineLanguageTitles()
    {
        struct Case {
            AppLang lang;
            const char *content, *moreApps, *moreSettings, *sendGuide;
        };
        // For zh-Hant the small table from init is in force and holds none of these titles, so
        // they cannot come from a table.
        const Case cases[] = {
            {AppLang::zh, "内容", "实用 App 推荐", "更多设置", "发送方式"},
            {AppLang::zhHant, "內容", "實用 App 推薦", "更多設定", "傳送方式"},
            {AppLang::ptBr, "Conteúdo", "Apps úteis", "Mais configurações", "Opções de envio"},
            {AppLang::fr, "Contenu", "Apps utiles", "Autres réglages", "Options d’envoi"},
            // Outside the nine, the titles come from the language's table.
            {AppLang::ar, "المحتوى", "تطبيقات مفيدة", "مزيد من الإعدادات", "طرق الإرسال"},
        };
        for (const auto &c : cases) {
            // The title functions take no language and read the current one, so the switch has to
            // come first.
            Lang::setCurrent(c.lang);
            QCOMPARE(settingsContentTitle(), u(c.content));
            QCOMPARE(moreAppsTitle(), u(c.moreApps));
            QCOMPARE(moreSettingsTitle(), u(c.moreSettings));
            QCOMPARE(sendGuideTitle(), u(c.sendGuide));
        }
    }

    // A text with a count takes the form of its language for that count.
    void countTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *code, qint64 n, const char *expected) {
            QTest::addRow("%s %lld", code, n) << u(code) << n << u(expected);
        };
        row("en", 1, "1 phrase");
        row("en", 0, "0 phrases");
        // English looks at the whole number, so 21 is plural.
        row("en", 21, "21 phrases");
        row("zh", 1, "共 1 条常用语");
        row("zh-Hant", 1, "共 1 條常用語");
        row("de", 1, "1 Textbaustein");
        row("de", 0, "0 Textbausteine");
        // French uses the singular for 0, where English and German use the plural.
        row("fr", 0, "0 phrase");
        row("fr", 2, "2 phrases");
        row("ru", 1, "1 фраза");
        row("ru", 3, "3 фразы");
        // Russian goes by the last digits: 11 and 112 take the general form because they end in 11
        // and 12, while 22 ends in 2 and takes the same form as 3.
        row("ru", 11, "11 фраз");
        row("ru", 22, "22 фразы");
        row("ru", 112, "112 фраз");
        // The texts for 0, 1 and 2 have no placeholder, so the number does not appear in them.
        row("ar", 0, "zero");
        row("ar", 1, "one");
        row("ar", 2, "two");
        // Arabic goes by the last two digits: 103 counts as 3 and gives "few", 11 gives "many",
        // and 100 falls to "other".
        row("ar", 103, "few 103");
        row("ar", 11, "many 11");
        row("ar", 100, "other 100");
        // A table without the text: English, in its own singular or plural.
        row("ja", 1, "1 phrase");
        row("ja", 4, "4 phrases");
        // A plain text in the table serves every count.
        row("it", 1, "1 frasi");
    }
    void countTexts()
    {
        QFETCH(QString, code);
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        // The English plural text is the key for both the count forms and the plain tables; only
        // zh-Hant uses the Chinese text.
        const QString key = u("{P0} phrases");
        // Builds a table of count forms for this one key, from pairs of category and text.
        auto forms = [&](std::initializer_list<std::pair<const char *, const char *>> list) {
            QHash<QString, QString> out;
            for (const auto &[category, text] : list)
                out.insert(u(category), u(text));
            return l10n::PluralTable{{key, out}};
        };
        l10n::setTranslationTableForTesting(u("de"), kGerman,
                                            forms({{"one", "{P0} Textbaustein"}, {"other", "{P0} Textbausteine"}}));
        l10n::setTranslationTableForTesting(u("fr"), l10n::Table{},
                                            forms({{"one", "{P0} phrase"}, {"other", "{P0} phrases"}}));
        l10n::setTranslationTableForTesting(
            u("ru"), l10n::Table{}, forms({{"one", "{P0} фраза"}, {"few", "{P0} фразы"}, {"other", "{P0} фраз"}}));
        l10n::setTranslationTableForTesting(u("ar"), l10n::Table{},
                                            forms({{"zero", "zero"},
                                                   {"one", "one"},
                                                   {"two", "two"},
                                                   {"few", "few {P0}"},
                                                   {"many", "many {P0}"},
                                                   {"other", "other {P0}"}}));
        l10n::setTranslationTableForTesting(u("it"), l10n::Table{{key, u("{P0} frasi")}});
        l10n::setTranslationTableForTesting(u("ja"), l10n::Table{});
        // This replaces the table from init, and cleanup removes it like the other.
        l10n::setTranslationTableForTesting(u("zh-Hant"), l10n::Table{{u("共 {P0} 条常用语"), u("共 {P0} 條常用語")}});
        Lang::setCurrent(*appLangFromCode(code));
        // The arguments are the Chinese text, the English singular, the English plural that is
        // also the key, and the count, which fills P0.
        QCOMPARE(::trn(u("共 {P0} 条常用语"), u("{P0} phrase"), key, n), expected);
        QCOMPARE(Lang::instance().trn(u("共 {P0} 条常用语"), u("{P0} phrase"), key, n), expected);
        // The codes "de" and "zh-Hant" are missing from this list because cleanup sees to them.
        for (const char *other : {"fr", "ru", "ar", "it", "ja"})
            l10n::setTranslationTableForTesting(u(other), std::nullopt);
    }

    // Every shipped table loads, and every entry keeps the placeholders of its key; a text with a
    // count has exactly the forms its language tells apart.
    void builtInTablesAreSound()
    {
        const QRegularExpression placeholder(QStringLiteral(R"(\{P(\d+)\})"));
        // Collects the placeholder numbers as a set, so neither their order nor repeats matter:
        // "{P1}: {P0}" and "{P0} of {P1}" give the same result.
        auto names = [&](const QString &text) {
            QSet<QString> set;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                set.insert(it.next().captured(1));
            return set;
        };
        // init has just put in the small test tables; without removing them "de" and "zh-Hant"
        // would be checked against those and not the shipped ones.
        cleanup();
        for (AppLang lang : allAppLangs()) {
            const QString code = appLangInfo(lang).code;
            const l10n::Table *table = l10n::translationTable(code);
            if (lang == AppLang::en || lang == AppLang::zh) {
                // The source texts are written in these two languages, so a table for either would
                // be an error.
                QVERIFY(!table);
                continue;
            }
            QVERIFY2(table, qPrintable(code));
            for (auto it = table->constBegin(); it != table->constEnd(); ++it) {
                QVERIFY2(!it.value().isEmpty(), qPrintable(code + u(": ") + it.key()));
                // The sets must be equal, so a translation may neither lose a placeholder of its
                // key nor add one that would never be filled.
                QVERIFY2(names(it.key()) == names(it.value()), qPrintable(code + u(": ") + it.key()));
            }
            const l10n::PluralTable *plurals = l10n::pluralTable(code);
            QVERIFY(plurals);
            const QStringList categories = l10n::pluralCategories(code);
            for (auto it = plurals->constBegin(); it != plurals->constEnd(); ++it) {
                const QString where = code + u(": ") + it.key();
                QStringList forms = it.value().keys();
                // The keys of the hash come in no fixed order, so both lists are sorted before
                // they are compared.
                forms.sort();
                QStringList wanted = categories;
                wanted.sort();
                QVERIFY2(forms == wanted, qPrintable(where));
                for (auto form = it.value().constBegin(); form != it.value().constEnd(); ++form) {
                    QVERIFY2(!form.value().isEmpty(), qPrintable(where));
                    // A single form may leave the number out, as a text for exactly one thing can,
                    // but must not bring in a placeholder the key lacks.
                    QVERIFY2(names(form.value()).subtract(names(it.key())).isEmpty(), qPrintable(where));
                }
                // The general form serves many different counts, so it has to keep every
                // placeholder of the key.
                QVERIFY2(names(it.value().value(u("other"))) == names(it.key()), qPrintable(where));
            }
        }
    }

    // Qt's own texts follow the interface language, switching back and forth: languages with a
    // catalogue of Qt's get it (Traditional Chinese Taiwan's), the others and English get none.
    void qtTextsFollowTheLanguage()
    {
        // Asks for one of Qt's own texts anew at each call; translate gives back the source text
        // "Cancel" when no installed catalogue has it.
        const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        struct Case {
            AppLang lang;
            bool found;
            const char *cancel;
        };
        // Languages with and without a catalogue are mixed, so one left installed would show:
        // Hindi after Traditional Chinese must read "Cancel" again.
        const Case cases[] = {
            {AppLang::de, true, "Abbrechen"}, {AppLang::zhHant, true, "取消"},  {AppLang::hi, false, "Cancel"},
            {AppLang::ptBr, true, "Cancelar"}, {AppLang::ar, true, "ألغِ"}, {AppLang::en, false, "Cancel"},
            {AppLang::jv, false, "Cancel"},
        };
        for (const Case &c : cases) {
            // The result says whether a catalogue was found for the locale; the text below shows
            // that it is really in use.
            QCOMPARE(QtTexts::apply(appLangInfo(c.lang).uiLocale), c.found);
            QCOMPARE(cancel(), QString::fromUtf8(c.cancel));
        }
        QCOMPARE(QtTexts::catalogueName(appLangInfo(AppLang::zh).uiLocale), u("zh_CN"));
    }
};

// Nothing here opens a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(LangTest)
#include "tst_lang.moc"
