#!/usr/bin/env python3
"""Tests of the pair extractor: python3 tools/l10n/test_l10n.py"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import l10n  # noqa: E402

CPP = r'''
#include "l10n/lang.h"   // tr("no", "pair") in a comment
/* ::tr("注释", "comment") */
QString a() { return ::tr(QStringLiteral("保存"), QStringLiteral("Save")); }
QString b() { return tr(u"已选择 %1 项"_s.arg(n), u"%1 of %2 selected"_s.arg(n).arg(m)); }
QString c() { return tr("第一行\n" "第二行", "Line one\n" "line \"two\""); }
QString d() { return QObject::tr("Qt's own"); }
QString e() { return Foo::tr("不是", "ours"); }
QString f() { return tr(name, QStringLiteral("Built")); }
QString tr(const QString &zh, const QString &en);
QString g() { return Lang::instance().tr(QString::fromUtf8("打开"), QString::fromUtf8("Open")); }
QString h() { return ::tr(QStringLiteral("删除 {P0} 项？"), QStringLiteral("Delete {P0}?")).replace(x, y); }
QString i() { return tr(QStringLiteral("%1 的 %1"), QStringLiteral("%1 or %1").toUpper()); }
QString j() { return tr(R"(原始 "文")", R"x(Raw "text")x"); }
QString k() { return ::trn(QStringLiteral("共 {P0} 条"), QStringLiteral("{P0} phrase"), QStringLiteral("{P0} phrases"), n); }
QString trn(const QString &zh, const QString &enOne, const QString &en, qint64 n);
'''

QML = r'''
Item {
    id: page
    // Lang.tr("注释", "comment")
    property string a: Lang.tr("完成", "Done")
    property string b: Lang.tr("删除（{P0}）", "Delete ({P0})").replace("{P0}", count)
    property string c: Lang.tr(`共 ${n} 个，${m} 个失败`, `${n} in all, ${m} failed`)
    property string d: Lang.tr('单引号', 'It\'s quoted')
    property string e: Lang.tr("%1 项".arg(n), "%1 items".arg(n))
    property string f: qsTr("Qt")
    property string g: other.tr("不是", "ours")
    function tr(zh, en) { return Lang.tr(zh, en) }
    property string h: tr("本地", "Local")
    property string i: Lang.trn("{P0} 张", "{P0} image", "{P0} images", count)
    component Inner: Label { text: page.tr("内部", "Inner") }
}
'''


class ExtractTest(unittest.TestCase):
    def extract(self, name, text):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "app"))
            with open(os.path.join(root, "app", name), "w", encoding="utf-8") as f:
                f.write(text)
            pairs, skipped = l10n.extract(root, ("app",))
        return {(p.zh, p.en) if p.one is None else (p.zh, p.one, p.en) for p in pairs}, [s.where for s in skipped]

    def test_cpp(self):
        pairs, skipped = self.extract("a.cpp", CPP)
        self.assertEqual(pairs, {
            ("保存", "Save"),
            ("已选择 {P0} 项", "{P0} of {P1} selected"),
            ("第一行\n第二行", "Line one\nline \"two\""),
            ("打开", "Open"),
            ("删除 {P0} 项？", "Delete {P0}?"),
            ('原始 "文"', 'Raw "text"'),
            ("共 {P0} 条", "{P0} phrase", "{P0} phrases"),
        })
        self.assertEqual(skipped, ["app/a.cpp:9", "app/a.cpp:13"])

    def test_qml(self):
        pairs, skipped = self.extract("A.qml", QML)
        self.assertEqual(pairs, {
            ("完成", "Done"),
            ("删除（{P0}）", "Delete ({P0})"),
            ("共 {P0} 个，{P1} 个失败", "{P0} in all, {P1} failed"),
            ("单引号", "It's quoted"),
            ("{P0} 项", "{P0} items"),
            ("本地", "Local"),
            ("内部", "Inner"),
            ("{P0} 张", "{P0} image", "{P0} images"),
        })
        self.assertEqual(skipped, [])

    def test_text_folder(self):
        # The text folder's own titles are found; its machinery (lang.cpp) forwards and owns none.
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "app", "l10n")
            os.makedirs(folder)
            with open(os.path.join(folder, "titles.cpp"), "w", encoding="utf-8") as f:
                f.write('QString t() { return ::tr(QStringLiteral("内容"), QStringLiteral("Content")); }\n')
            with open(os.path.join(folder, "lang.cpp"), "w", encoding="utf-8") as f:
                f.write('QString u() { return tr(QStringLiteral("不是"), QStringLiteral("Machinery")); }\n')
            pairs, skipped = l10n.extract(root, ("app",))
        self.assertEqual({(p.zh, p.en) for p in pairs}, {("内容", "Content")})
        self.assertEqual(skipped, [])

    def test_invariant_and_problems(self):
        self.assertTrue(l10n.is_invariant("{P0}"))
        self.assertTrue(l10n.is_invariant("{P0} / {P1}"))
        self.assertTrue(l10n.is_invariant("Quipstow"))
        self.assertFalse(l10n.is_invariant("{P0} selected"))
        found = l10n.problems("de", {"{P0} of {P1}": "{P1} von {P0}", "{P0} left": "übrig", "Save": ""})
        self.assertEqual(len(found), 2)

    def test_forms_of_a_text_with_a_count(self):
        good = {"{P0} phrases": {"one": "{P0} Textbaustein", "other": "{P0} Textbausteine"}}
        self.assertEqual(l10n.problems("de", good), [])
        self.assertTrue(l10n.has_all_forms("de", good["{P0} phrases"]))
        self.assertFalse(l10n.has_all_forms("de", "{P0} Textbausteine"))
        self.assertTrue(l10n.has_all_forms("ja", "フレーズ {P0} 件"))
        # Arabic may leave the number out of a form ("one phrase"), never out of "other".
        arabic = {"zero": "لا عبارات", "one": "عبارة واحدة", "two": "عبارتان", "few": "{P0} عبارات",
                  "many": "{P0} عبارة", "other": "{P0} عبارة"}
        self.assertEqual(l10n.problems("ar", {"{P0} phrases": arabic}), [])
        self.assertEqual(len(l10n.problems("ar", {"{P0} phrases": dict(arabic, other="عبارة")})), 1)
        self.assertEqual(len(l10n.problems("de", {"{P0} phrases": {"one": "{P1}", "other": "{P0}"}})), 1)
        self.assertEqual(len(l10n.problems("ru", {"{P0} phrases": {"one": "{P0} фраза", "other": "{P0}"}})), 1)
        self.assertIn('"one": "{P0} Textbaustein",\n  "other"', l10n.table_text(
            {"{P0} phrases": {"other": "{P0} Textbausteine", "one": "{P0} Textbaustein"}}, "de"))

    def test_traditional(self):
        self.assertEqual(l10n.to_traditional(["更多设置", "发送方式\n第二行", "已选择 {P0} 项"]),
                         ["更多設定", "傳送方式\n第二行", "已選擇 {P0} 項"])


if __name__ == "__main__":
    unittest.main()
