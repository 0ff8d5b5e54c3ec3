#!/usr/bin/env python3
"""Collects the tr(zh, en) pairs of the sources and keeps the translation tables up to date.

    l10n.py extract [--json]       list every pair found (and every call that could not be read)
    l10n.py update [--prune] [--missing-dir DIR]
                                   rebuild app/l10n/translations/*.json
    l10n.py check [--strict]       exit 1 when update would change zh-Hant or a table is unsound

See README.md in this folder for the conventions. Python 3 standard library only; update and check
need OpenCC's command-line tool (Debian package "opencc").
"""

import argparse
import json
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TABLE_DIR = os.path.join(ROOT, "app", "l10n", "translations")
OVERRIDES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zh-Hant-overrides.json")
SOURCE_DIRS = ("app", "host")
SOURCE_EXTS = (".cpp", ".h", ".qml", ".js")
# The text machinery itself forwards texts it does not own; the other files of app/l10n hold texts
# of their own (titles written out in some languages, from the tables in the rest).
SKIP_FILES = {os.path.join("app", "l10n", name) for name in ("lang.cpp", "lang.h", "translations.cpp", "translations.h")}

TRADITIONAL = "zh-Hant"
# Every language code but "en" and "zh"; all but zh-Hant are keyed by the English text.
CODES = ["ar", "bn", "de", "es", "fa", "fr", "gu", "ha", "hi", "id", "it", "ja", "jv", "kn", "ko", "mr",
         "pa", "pt-BR", "ru", "sw", "ta", "te", "th", "tr", "ur", "vi", TRADITIONAL]
# Texts that read the same in every language.
PRODUCT_NAMES = {"Quipstow"}

PLACEHOLDER = re.compile(r"\{P(\d+)\}")

# Texts with a count (trn): the plural categories each language tells apart in whole numbers, in
# the order their forms are written; the same rules as l10n::pluralCategories in
# app/l10n/translations.cpp. A language not listed has "other" alone and keeps a plain text.
ONE_OTHER = ["one", "other"]
PLURAL_CATEGORIES = {
    "ar": ["zero", "one", "two", "few", "many", "other"],
    "ru": ["one", "few", "other"],
    **{code: ONE_OTHER for code in ("bn", "de", "es", "fa", "fr", "gu", "ha", "hi", "it", "kn", "mr", "pa",
                                    "pt-BR", "sw", "ta", "te", "tr", "ur")},
}


def plural_categories(code):
    return PLURAL_CATEGORIES.get(code, ["other"])
QT_ARG = re.compile(r"%L?(\d{1,2})")

# ---------------------------------------------------------------------------------------------
# Tokenizer for C++ and QML/JavaScript: strings (with their decoded text), identifiers,
# punctuation; comments and white space dropped.


@dataclass
class Token:
    kind: str           # "str", "tmpl", "id", "num", "punct"
    value: object       # decoded text for "str"; list of parts for "tmpl"; the spelling otherwise
    line: int


CPP_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
               "\\": "\\", "'": "'", '"': '"', "?": "?", "`": "`", "$": "$"}


class SourceError(Exception):
    pass


def _decode_escape(src, i):
    """Decodes the escape sequence at src[i] (the character after the backslash)."""
    c = src[i]
    if c in "xX" and i + 1 < len(src) and re.match(r"[0-9a-fA-F]", src[i + 1]):
        m = re.match(r"[0-9a-fA-F]+", src[i + 1:])
        return chr(int(m.group(0)[:8], 16)), i + 1 + len(m.group(0))
    if c == "u" and i + 1 < len(src) and src[i + 1] == "{":
        end = src.index("}", i)
        return chr(int(src[i + 2:end], 16)), end + 1
    if c == "u":
        return chr(int(src[i + 1:i + 5], 16)), i + 5
    if c == "U":
        return chr(int(src[i + 1:i + 9], 16)), i + 9
    if c in "01234567" and i + 1 < len(src) and src[i + 1] in "01234567":
        m = re.match(r"[0-7]{1,3}", src[i:])
        return chr(int(m.group(0), 8)), i + len(m.group(0))
    if c == "\n":
        return "", i + 1  # line continuation
    return CPP_ESCAPES.get(c, c), i + 1


def _combine_surrogates(text):
    return text.encode("utf-16", "surrogatepass").decode("utf-16")


def tokenize(src, js):
    tokens = []
    i, line, n = 0, 1, len(src)

    def read_quoted(i, quote):
        out = []
        start_line = line
        while True:
            if i >= n:
                raise SourceError("unterminated string from line %d" % start_line)
            c = src[i]
            if c == quote:
                return _combine_surrogates("".join(out)), i + 1
            if c == "\\":
                text, i = _decode_escape(src, i + 1)
                out.append(text)
                continue
            if c == "\n" and not js:
                raise SourceError("line end inside a string on line %d" % start_line)
            out.append(c)
            i += 1

    def read_template(i):
        """A JavaScript template literal: returns its parts, a str for text, None for each ${...}."""
        parts, text = [], []
        while True:
            if i >= n:
                raise SourceError("unterminated template literal")
            c = src[i]
            if c == "`":
                parts.append("".join(text))
                return parts, i + 1
            if c == "\\":
                t, i = _decode_escape(src, i + 1)
                text.append(t)
                continue
            if c == "$" and i + 1 < n and src[i + 1] == "{":
                parts.append("".join(text))
                text = []
                parts.append(None)
                depth, i = 1, i + 2
                while depth:
                    if i >= n:
                        raise SourceError("unterminated ${...}")
                    if src[i] == "{":
                        depth += 1
                    elif src[i] == "}":
                        depth -= 1
                    elif src[i] in "\"'`":
                        q = src[i]
                        i += 1
                        while i < n and src[i] != q:
                            i += 2 if src[i] == "\\" else 1
                    i += 1
                continue
            text.append(c)
            i += 1

    while i < n:
        c = src[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif src.startswith("//", i):
            end = src.find("\n", i)
            i = n if end < 0 else end
        elif src.startswith("/*", i):
            end = src.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += src.count("\n", i, end)
            i = end
        elif c == "#" and not js and (not tokens or tokens[-1].line != line):
            # Preprocessor line (with continuations): #include <...> holds no texts.
            while i < n and src[i] != "\n":
                i += 2 if src[i] == "\\" else 1
        elif not js and re.match(r'(u8|u|U|L)?R"', src[i:i + 4]):
            m = re.match(r'(u8|u|U|L)?R"([^()\\\s]{0,16})\(', src[i:])
            if not m:
                raise SourceError("bad raw string on line %d" % line)
            close = ")" + m.group(2) + '"'
            start = i + m.end()
            end = src.find(close, start)
            if end < 0:
                raise SourceError("unterminated raw string on line %d" % line)
            tokens.append(Token("str", src[start:end], line))
            line += src.count("\n", i, end)
            i = end + len(close)
            i = _skip_suffix(src, i)
        elif c == '"' or (not js and re.match(r'(u8|u|U|L)"', src[i:i + 3])):
            q = src.index('"', i)
            text, i = read_quoted(q + 1, '"')
            tokens.append(Token("str", text, line))
            if not js:
                i = _skip_suffix(src, i)
        elif c == "'":
            text, i = read_quoted(i + 1, "'")
            tokens.append(Token("str" if js else "char", text, line))
        elif c == "`" and js:
            parts, end = read_template(i + 1)
            tokens.append(Token("tmpl", parts, line))
            line += src.count("\n", i, end)
            i = end
        elif c.isalpha() or c in "_$" or ord(c) > 127:
            m = re.match(r"[\w$]+", src[i:])
            tokens.append(Token("id", m.group(0), line))
            i += len(m.group(0))
        elif c.isdigit():
            m = re.match(r"[0-9a-zA-Z_.']+", src[i:])
            tokens.append(Token("num", m.group(0), line))
            i += len(m.group(0))
        elif src.startswith("::", i):
            tokens.append(Token("punct", "::", line))
            i += 2
        else:
            tokens.append(Token("punct", c, line))
            i += 1
    return tokens


def _skip_suffix(src, i):
    """Skips a user-defined literal suffix such as _s or _qs."""
    m = re.match(r"_\w*", src[i:])
    return i + len(m.group(0)) if m else i


# ---------------------------------------------------------------------------------------------
# Finding the pairs.

WRAPPERS = {"QStringLiteral", "QString", "fromUtf8", "QLatin1String", "QLatin1StringView", "QStringView",
            "QLatin1StringLiteral", "qsTr"}
CALL_KEYWORDS = {"return", "co_return", "co_yield", "throw", "else", "case", "do", "in", "of", "typeof",
                 "await", "co_await"}
OPEN, CLOSE = "([{", ")]}"


@dataclass
class Pair:
    zh: str
    en: str
    where: list = field(default_factory=list)
    one: str = None     # trn: the English text for a count of 1 (en is the one for other counts)


@dataclass
class Skipped:
    where: str
    reason: str


def _matching(tokens, i):
    """Index of the bracket closing the one at tokens[i]."""
    depth = 0
    for j in range(i, len(tokens)):
        t = tokens[j]
        if t.kind == "punct" and t.value in OPEN:
            depth += 1
        elif t.kind == "punct" and t.value in CLOSE:
            depth -= 1
            if depth == 0:
                return j
    return None


def _split_args(tokens):
    args, current, depth = [], [], 0
    for t in tokens:
        if t.kind == "punct" and t.value in OPEN:
            depth += 1
        elif t.kind == "punct" and t.value in CLOSE:
            depth -= 1
        if depth == 0 and t.kind == "punct" and t.value == ",":
            args.append(current)
            current = []
        else:
            current.append(t)
    if current or args:
        args.append(current)
    return args


def _forwarder_owner(tokens):
    """In QML: the id of the file's root object when the file defines the forwarder
    function tr(zh, en), so that <root id>.tr(...) from inner components is ours too."""
    values = [t.value for t in tokens]
    has_forwarder = any(values[k:k + 7] == ["function", "tr", "(", "zh", ",", "en", ")"]
                        for k in range(len(values) - 6))
    if not has_forwarder:
        return None
    for k in range(len(values) - 2):
        if values[k] == "id" and values[k + 1] == ":" and tokens[k + 2].kind == "id":
            return values[k + 2]
    return None


def _is_tr_call(tokens, i, owner=None):
    """Whether tokens[i] ("tr" or "trn", followed by "(") calls our text function."""
    if i == 0:
        return True
    prev = tokens[i - 1]
    if prev.kind == "punct" and prev.value == "::":
        # ::tr(...) is ours; Foo::tr(...) is a class's own (QObject::tr) or a definition.
        if i < 2:
            return True
        qualifier = tokens[i - 2]
        if qualifier.kind == "id":
            return qualifier.value in CALL_KEYWORDS  # return ::tr(...)
        return not (qualifier.kind == "punct" and qualifier.value == ">")
    if prev.kind == "punct" and prev.value in (".", "->"):
        # Lang.tr(...) in QML, Lang::instance().tr(...) in C++.
        before = [t.value for t in tokens[max(0, i - 6):i - 1]]
        if owner is not None and before and before[-1] == owner:
            return True  # page.tr(...) calls the forwarder of the file's root object
        return bool(before) and (before[-1] == "Lang" or before[-3:] == ["instance", "(", ")"])
    if prev.kind == "id":
        return prev.value in CALL_KEYWORDS  # otherwise a declaration: QString tr(...)
    return True


def _text_of(arg):
    """The text of one argument and whether it is a pattern; None when it is built at run time."""
    toks = list(arg)
    # Strip wrappers: QStringLiteral("..."), QString::fromUtf8("..."), ...
    while toks and toks[0].kind == "id":
        k = 0
        while k + 1 < len(toks) and toks[k + 1].kind == "punct" and toks[k + 1].value == "::" \
                and k + 2 < len(toks) and toks[k + 2].kind == "id":
            k += 2
        if toks[k].value in WRAPPERS and k + 1 < len(toks) and toks[k + 1].value == "(":
            close = _matching(toks, k + 1)
            if close is None:
                return None
            inner, rest = toks[k + 2:close], toks[close + 1:]
            toks = inner + rest
            continue
        return None
    if not toks:
        return None
    if toks[0].kind == "tmpl":
        parts, rest = toks[0].value, toks[1:]
        text, slot = "", 0
        for part in parts:
            if part is None:
                text += "{P%d}" % slot
                slot += 1
            else:
                text += part
        core_pattern = slot > 0
    else:
        k = 0
        while k < len(toks) and toks[k].kind == "str":
            k += 1
        if k == 0:
            return None
        text = "".join(t.value for t in toks[:k])
        rest = toks[k:]
        core_pattern = False
    # What may follow: a chain of .arg(...) calls, which marks the text as a pattern.
    j, has_arg = 0, False
    while j < len(rest):
        if (rest[j].value == "." and j + 2 < len(rest) and rest[j + 1].value == "arg"
                and rest[j + 2].value == "("):
            close = _matching(rest, j + 2)
            if close is None:
                return None
            has_arg = True
            j = close + 1
            continue
        return None
    if has_arg:
        text = QT_ARG.sub(lambda m: "{P%d}" % (int(m.group(1)) - 1), text)
    return text, has_arg or core_pattern


def extract_file(path, rel):
    with open(path, encoding="utf-8") as f:
        src = f.read()
    js = path.endswith((".qml", ".js"))
    tokens = tokenize(src, js)
    pairs, skipped = [], []
    owner = _forwarder_owner(tokens) if js else None
    for i, t in enumerate(tokens):
        if t.kind != "id" or t.value not in ("tr", "trn") or i + 1 >= len(tokens) or tokens[i + 1].value != "(":
            continue
        if not _is_tr_call(tokens, i, owner):
            continue
        close = _matching(tokens, i + 1)
        if close is None:
            continue
        args = _split_args(tokens[i + 2:close])
        counted = t.value == "trn"
        if len(args) != (4 if counted else 2):
            continue  # not a pair: Qt's own tr("...")
        where = "%s:%d" % (rel, t.line)
        if [[a.value for a in arg] for arg in args] in ([["zh"], ["en"]], [["zh"], ["enOne"], ["en"], ["n"]]):
            continue  # a forwarder: function tr(zh, en) { return Lang.tr(zh, en) }
        if counted:
            zh, one, en = _text_of(args[0]), _text_of(args[1]), _text_of(args[2])
            if zh is None or one is None or en is None:
                skipped.append(Skipped(where, "a text is not a literal (see README.md for run-time values)"))
                continue
            pairs.append(Pair(zh[0], en[0], [where], one=one[0]))
            continue
        zh, en = _text_of(args[0]), _text_of(args[1])
        if zh is None or en is None:
            skipped.append(Skipped(where, "a text is not a literal (see README.md for run-time values)"))
            continue
        pairs.append(Pair(zh[0], en[0], [where]))
    return pairs, skipped


def extract(root=ROOT, dirs=SOURCE_DIRS):
    found, skipped = {}, []
    for d in dirs:
        base = os.path.join(root, d)
        for folder, subdirs, files in os.walk(base):
            subdirs[:] = sorted(s for s in subdirs if not s.startswith("."))
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTS):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if rel in SKIP_FILES:
                    continue
                try:
                    pairs, skip = extract_file(path, rel)
                except (SourceError, UnicodeDecodeError, ValueError) as e:
                    skipped.append(Skipped(rel, "cannot read: %s" % e))
                    continue
                skipped.extend(skip)
                for p in pairs:
                    key = (p.zh, p.en)
                    if key in found:
                        found[key].where.extend(p.where)
                        found[key].one = found[key].one or p.one
                    else:
                        found[key] = p
    return list(found.values()), skipped


# ---------------------------------------------------------------------------------------------
# Tables.

def placeholder_names(text):
    return sorted(set(PLACEHOLDER.findall(text)))


def is_invariant(key):
    """Texts that need no translation: the product's name, numbers and punctuation only."""
    if key in PRODUCT_NAMES:
        return True
    return not any(c.isalpha() for c in PLACEHOLDER.sub("", key))


def to_traditional(texts):
    """Simplified to traditional Chinese (Taiwan, with phrases) through OpenCC's s2twp."""
    if not texts:
        return []
    # One JSON text per line keeps line ends inside texts apart from the separators; OpenCC
    # leaves the ASCII of the JSON syntax alone.
    payload = "\n".join(json.dumps(t, ensure_ascii=False) for t in texts) + "\n"
    try:
        out = subprocess.run(["opencc", "-c", "s2twp.json"], input=payload.encode("utf-8"),
                             capture_output=True, check=True).stdout.decode("utf-8")
    except FileNotFoundError:
        sys.exit("l10n: the command opencc is missing (Debian package opencc)")
    except subprocess.CalledProcessError as e:
        sys.exit("l10n: opencc failed: %s" % e.stderr.decode("utf-8", "replace"))
    lines = out.split("\n")[:len(texts)]
    if len(lines) != len(texts):
        sys.exit("l10n: opencc returned %d texts for %d" % (len(lines), len(texts)))
    return [json.loads(line) for line in lines]


def read_table(code):
    path = os.path.join(TABLE_DIR, code + ".json")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    if not isinstance(table, dict):
        raise ValueError("%s is not a JSON object" % path)
    return table


def _ordered_forms(code, value):
    if not isinstance(value, dict):
        return value
    order = plural_categories(code)
    return dict(sorted(value.items(), key=lambda kv: order.index(kv[0]) if kv[0] in order else len(order)))


def table_text(table, code=None):
    items = sorted((k, _ordered_forms(code, v)) for k, v in table.items())
    return json.dumps(dict(items), ensure_ascii=False, indent=1) + "\n"


def has_all_forms(code, value):
    """Whether a text with a count has what the language needs: its forms, or one text where the
    language has a single form."""
    categories = plural_categories(code)
    if categories == ["other"]:
        return isinstance(value, str) and bool(value)
    return isinstance(value, dict) and sorted(value) == sorted(categories)


def problems(code, table):
    out = []
    for key, value in table.items():
        if isinstance(value, dict):
            categories = plural_categories(code)
            if sorted(value) != sorted(categories):
                out.append("%s: %r has the forms %s; the language uses %s"
                           % (code, key, ", ".join(value), ", ".join(categories)))
            for category, form in value.items():
                if not isinstance(form, str) or not form:
                    out.append("%s: %r has an empty %r form" % (code, key, category))
                elif category == "other" and placeholder_names(key) != placeholder_names(form):
                    out.append("%s: %r and its %r form %r use different placeholders" % (code, key, category, form))
                elif not set(placeholder_names(form)) <= set(placeholder_names(key)):
                    out.append("%s: %r: its %r form %r has a placeholder the key lacks" % (code, key, category, form))
        elif not isinstance(value, str) or not value:
            out.append("%s: %r has an empty value" % (code, key))
        elif placeholder_names(key) != placeholder_names(value):
            out.append("%s: %r and its value %r use different placeholders" % (code, key, value))
    return out


def build_tables(pairs, prune):
    """The tables update would write, with the report of what is missing and stale."""
    zh_keys = sorted({p.zh for p in pairs})
    en_keys = sorted({p.en for p in pairs})
    counted = {p.en for p in pairs if p.one is not None}
    overrides = {}
    if os.path.exists(OVERRIDES):
        with open(OVERRIDES, encoding="utf-8") as f:
            overrides = json.load(f)
    traditional = dict(zip(zh_keys, to_traditional(zh_keys)))
    traditional.update({k: v for k, v in overrides.items() if k in traditional})
    tables = {TRADITIONAL: traditional}
    missing, stale = {}, {}
    for code in CODES:
        if code == TRADITIONAL:
            continue
        table = read_table(code)
        for key in en_keys:
            if key not in table and is_invariant(key):
                table[key] = key
        # A text with a count lacks a translation until it has every form the language uses.
        missing[code] = [k for k in en_keys
                         if k not in table or (k in counted and not has_all_forms(code, table[k]))]
        stale[code] = sorted(k for k in table if k not in set(en_keys))
        if prune:
            for k in stale[code]:
                del table[k]
        tables[code] = table
    return tables, missing, stale


# ---------------------------------------------------------------------------------------------
# Commands.

def cmd_extract(args):
    pairs, skipped = extract()
    if args.json:
        json.dump([{"zh": p.zh, "en": p.en, "where": p.where,
                    "pattern": bool(PLACEHOLDER.search(p.en) or PLACEHOLDER.search(p.zh)),
                    **({"one": p.one} if p.one is not None else {})} for p in pairs],
                  sys.stdout, ensure_ascii=False, indent=1)
        print()
    else:
        for p in pairs:
            print("%s\t%s\t%s" % (p.where[0], json.dumps(p.zh, ensure_ascii=False),
                                  json.dumps(p.en, ensure_ascii=False)))
    for s in skipped:
        print("warning: %s: %s" % (s.where, s.reason), file=sys.stderr)
    print("%d pairs, %d calls skipped" % (len(pairs), len(skipped)), file=sys.stderr)
    return 0


def cmd_update(args):
    pairs, skipped = extract()
    for s in skipped:
        print("warning: %s: %s" % (s.where, s.reason), file=sys.stderr)
    tables, missing, stale = build_tables(pairs, args.prune)
    os.makedirs(TABLE_DIR, exist_ok=True)
    errors = []
    for code, table in tables.items():
        errors += problems(code, table)
        with open(os.path.join(TABLE_DIR, code + ".json"), "w", encoding="utf-8") as f:
            f.write(table_text(table, code))
    report(tables, missing, stale, args.prune)
    if args.missing_dir:
        os.makedirs(args.missing_dir, exist_ok=True)
        counted = {p.en: p.one for p in pairs if p.one is not None}
        for code, keys in missing.items():
            blank = {}
            for k in keys:
                categories = plural_categories(code)
                blank[k] = {c: "" for c in categories} if k in counted and categories != ["other"] else ""
            with open(os.path.join(args.missing_dir, code + ".json"), "w", encoding="utf-8") as f:
                f.write(json.dumps(blank, ensure_ascii=False, indent=1) + "\n")
    for e in errors:
        print("error: " + e, file=sys.stderr)
    return 1 if errors else 0


def cmd_check(args):
    pairs, _ = extract()
    tables, missing, stale = build_tables(pairs, prune=False)
    failed = False
    if table_text(tables[TRADITIONAL]) != table_text(read_table(TRADITIONAL)):
        print("zh-Hant.json is out of date: run tools/l10n/l10n.py update", file=sys.stderr)
        failed = True
    for code in CODES:
        for e in problems(code, read_table(code)):
            print("error: " + e, file=sys.stderr)
            failed = True
    report(tables, missing, stale, False)
    if args.strict and any(missing.values()):
        failed = True
    return 1 if failed else 0


def report(tables, missing, stale, pruned):
    for code in CODES:
        if code == TRADITIONAL:
            print("%-7s %5d entries" % (code, len(tables[code])))
            continue
        extra = ""
        if stale[code]:
            extra = ", %d %s" % (len(stale[code]), "removed" if pruned else "no longer used")
        print("%-7s %5d entries, %d missing%s" % (code, len(tables[code]), len(missing[code]), extra))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("extract", help="list the tr pairs of the sources")
    p.add_argument("--json", action="store_true", help="print the pairs as JSON")
    p.set_defaults(run=cmd_extract)
    p = sub.add_parser("update", help="rebuild the translation tables")
    p.add_argument("--prune", action="store_true", help="drop entries whose key the code no longer uses")
    p.add_argument("--missing-dir", help="write <code>.json with the untranslated keys of each language here")
    p.set_defaults(run=cmd_update)
    p = sub.add_parser("check", help="fail when zh-Hant is out of date or a table is unsound")
    p.add_argument("--strict", action="store_true", help="also fail when a language lacks a key")
    p.set_defaults(run=cmd_check)
    args = parser.parse_args(argv)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
