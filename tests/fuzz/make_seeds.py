#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/ from the import
fixtures and a few hand-made inputs. Run once after changing the fixtures."""
import io
import json
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "import")
SEP = b"\x1e"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def zip_of(files, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in files:
            z.writestr(name, data)
    return buffer.getvalue()


# Workbooks: the parts of real workbooks, separated, and whole ones.
for name in ("calc-sheets.xlsx", "calc-template-en.xlsx", "calc-backup-sheet-de.xlsx"):
    data = fixture(name)
    write("xlsx", name, data)
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        names = z.namelist()
        parts = [z.read(n) if n in names else b"" for n in (
            "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
            "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet2.xml")]
    write("xlsx", name + ".parts", SEP.join(parts))
write("xlsx", "inline.parts", SEP.join([
    b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    b'<row r="1"><c r="A1" t="inlineStr"><is><r><t>Group</t></r><rPh><t>x</t></rPh></is></c>'
    b'<c r="B1" t="s"><v>0</v></c></row><row><c r="C2"><v>3.5</v></c><c t="str"><v>_x000D_a</v></c></row>'
    b'</sheetData></worksheet>',
    b'<sst><si><t>Phrase</t></si></sst>']))

# Text: csv and headed text.
write("text", "csv", "\ufeffGroup 1,Group 2,Phrase,Images\r\nA,B,\"one, \"\"two\"\"\r\nthree\",a.png;b.png\r\n,,next\r\n".encode())
write("text", "txt", "# A\n## B\nhello\n### C\nworld\n#### deep\n".encode())
write("text", "header", "分组,内容\n售前,您好\n,再见\n".encode())

# Zips: archives of common tools, and a table zip with a manifest.
for name in sorted(os.listdir(FIXTURES)):
    if name.endswith(".zip"):
        write("zip", name, fixture(name))
write("zip", "table.zip", zip_of([
    ("phrases.csv", "G,one,red.png,attachments/att_1.pdf\nG,two,RED.PNG\n".encode()),
    ("pics/red.png", b"\x89PNG\r\n\x1a\n"),
    ("attachments/att_1.pdf", b"%PDF-1.4"),
    ("attachments/manifest.json", json.dumps({"att_1.pdf": {"title": "Report.pdf", "kind": "file"}}).encode()),
    ("__MACOSX/._phrases.csv", b"x"),
]))
write("zip", "workbook-in-zip.zip", zip_of([("book.xlsx", fixture("calc-backup-sheet-de.xlsx"))], zipfile.ZIP_STORED))

# Older backups: data.json alone, and a whole archive.
doc = {"version": 1, "groups": [
    {"name": "G", "parents": ["A", "B", "C", 5], "phrases": [
        {"content": "hello", "images": ["a.jpg", "../x.jpg", ".", "b.png"]}, {"content": "bye"}]}]}
write("legacy", "data.json", json.dumps(doc).encode())
write("legacy", "backup.zip", zip_of([("data.json", json.dumps(doc).encode()), ("images/a.jpg", b"jpeg")]))
