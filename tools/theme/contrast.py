#!/usr/bin/env python3
"""Checks that the text and icons of the app's controls stand out from what they are drawn on.

    python3 tools/theme/contrast.py        # exit 1 when a pair is below its minimum

Every pair below is a foreground colour and the background it is drawn on, in the light and in
the dark appearance, with the contrast ratio of WCAG 2 it must reach: 4.5 for text and small
icons, 3 for large glyphs. The colours are read from the sources (the generated Material 3 roles
in app/theme_colors.g.h, the app's surfaces in app/theme.cpp and app/widgets/palette.h, the
navigation badges in app/widgets/nav_icons.cpp); Material's own fixed colours, which the app
leaves to the style, are those of Qt 6.4's Material style. A colour with "@" is drawn at that
opacity over the next one. Python 3 standard library only.
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Material style colours of Qt 6.4 (light, dark) that the app's views use as they are.
MATERIAL = {
    "material.foreground": (0xDD000000, 0xFFFFFFFF),  # also the sidebar's primaryTextColor
    "material.tooltip": (0xFF616161, 0xFF616161),     # drawn at 0.9 opacity, white text
}

# (what, foreground, background, minimum); backgrounds may be "colour@alpha over colour".
PAIRS = [
    # Text on the surfaces it sits on.
    ("body text on the page", "material.foreground", "app.pageBackground", 4.5),
    ("body text on a card", "material.foreground", "app.cardColor", 4.5),
    ("group name in the sidebar", "material.foreground", "pal.sideBoxColor", 4.5),
    ("selected group in the sidebar", "material.foreground", "role.primary@0.22 over pal.sideBoxColor", 4.5),
    ("text in menus", "role.onSurface", "role.surfaceContainer", 4.5),
    ("text in dialogs and sheets", "role.onSurface", "role.surfaceContainerHigh", 4.5),
    ("text in drawers", "role.onSurface", "role.surfaceContainerLow", 4.5),
    # Secondary text: counts, hints, placeholders, subtitles.
    ("secondary text on the page", "role.onSurfaceVariant", "app.pageBackground", 4.5),
    ("secondary text on a card or field", "role.onSurfaceVariant", "app.cardColor", 4.5),
    ("secondary text in the sidebar", "role.onSurfaceVariant", "pal.sideBoxColor", 4.5),
    ("secondary text in dialogs", "role.onSurfaceVariant", "role.surfaceContainerHigh", 4.5),
    ("field outline", "role.outline", "app.pageBackground", 3.0),
    # The accent: text buttons, checked tool buttons, links, the selected tab's label.
    ("accent text on the page", "role.primary", "app.pageBackground", 4.5),
    ("accent text on a card", "role.primary", "app.cardColor", 4.5),
    ("accent text in dialogs", "role.primary", "role.surfaceContainerHigh", 4.5),
    ("fragment chip", "role.primary", "chip", 4.5),
    ("error text on the page", "role.error", "app.pageBackground", 4.5),
    ("error text on a card", "role.error", "app.cardColor", 4.5),
    # Filled buttons ("+", "Continue as guest", "Delete"): label and icon on the primary colour.
    ("label of a filled button", "role.onPrimary", "role.primary", 4.5),
    # The bottom bar.
    ("selected tab label", "role.primary", "app.cardColor", 4.5),
    ("tab label", "role.onSurfaceVariant", "app.cardColor", 4.5),
    ("tab glyph on its badge", "white", "badge.navigation", 3.0),
    # Transient views.
    ("tooltip", "white", "material.tooltip@0.9 over app.pageBackground", 4.5),
    ("toast", "toast.text", "toast.background", 4.5),
]

# Literal colours of views (light, dark).
LITERALS = {
    "white": (0xFFFFFFFF, 0xFFFFFFFF),
    "chip": (0xFFEEF0F3, 0xFF353A43),          # ClipboardRecordCard.qml
    "toast.background": (0xFF313033, 0xFFE6E1E5),  # ToastHost.qml
    "toast.text": (0xFFF4EFF4, 0xFF313033),
}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def theme_roles():
    roles = {}
    for m in re.finditer(r"X\((\w+), (0x[0-9A-F]{8})u, (0x[0-9A-F]{8})u\)", read("app/theme_colors.g.h")):
        roles["role." + m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return roles


def light_dark_functions(path, prefix):
    """Colours written as `name(...) ... dark ? 0xDARK : 0xLIGHT` (or QColor(Qt::white))."""
    out = {}
    # The function's name and its two colours on one line, or on the next ones before the "}".
    pattern = re.compile(r"(\w+)\((?:bool \w+)?\)[^{;]*\{[^}?]*?\?\s*(?:QColor::fromRgba\()?(0x[0-9A-Fa-f]{8})u?\)?"
                         r"\s*:\s*(?:QColor::fromRgba\()?(0x[0-9A-Fa-f]{8}u?|QColor\(Qt::white\))")
    for m in pattern.finditer(read(path)):
        light = 0xFFFFFFFF if m.group(3) == "QColor(Qt::white)" else int(m.group(3).rstrip("u"), 16)
        out[prefix + m.group(1)] = (light, int(m.group(2), 16))
    return out


def badge_colours():
    """The navigation badges' colours (orange, green, blue, purple, slate)."""
    text = read("app/widgets/nav_icons.cpp")
    values = dict(re.findall(r"case SettingsBadgeColor::(\w+):\s*return QColor\((0x[0-9A-Fa-f]{8})\)", text))
    return [int(values[name], 16) for name in ("orange", "green", "blue", "purple", "slate")]


def channels(argb):
    return [(argb >> shift & 0xFF) / 255 for shift in (16, 8, 0)]


def over(fg, alpha, bg):
    f, b = channels(fg), channels(bg)
    mixed = [round((x * alpha + y * (1 - alpha)) * 255) for x, y in zip(f, b)]
    return 0xFF000000 | mixed[0] << 16 | mixed[1] << 8 | mixed[2]


def flatten(argb, bg):
    """A colour with alpha, as drawn over an opaque background."""
    return over(argb | 0xFF000000, (argb >> 24 & 0xFF) / 255, bg)


def luminance(argb):
    def linear(c):
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in channels(argb))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def colours():
    table = dict(MATERIAL)
    table.update(LITERALS)
    table.update(theme_roles())
    table.update(light_dark_functions("app/theme.cpp", "app."))
    table.update(light_dark_functions("app/widgets/palette.h", "pal."))
    return table


def resolve(spec, table, dark):
    """An opaque colour for a spec: "name", or "name@alpha over spec"."""
    m = re.fullmatch(r"([\w.]+)@([\d.]+) over (.+)", spec)
    if m:
        return over(table[m.group(1)][dark] | 0xFF000000, float(m.group(2)), resolve(m.group(3), table, dark))
    return table[spec][dark] | 0xFF000000 if (table[spec][dark] >> 24) == 0xFF else table[spec][dark]


def check():
    table = colours()
    failures = []
    for what, fg, bg, minimum in PAIRS:
        for dark in (False, True):
            backgrounds = badge_colours() if bg == "badge.navigation" else [resolve(bg, table, dark)]
            for background in backgrounds:
                foreground = resolve(fg, table, dark)
                if foreground >> 24 != 0xFF:
                    foreground = flatten(foreground, background)
                value = ratio(foreground, background)
                line = "%-36s %-5s %5.2f  (min %.1f)  #%06X on #%06X" % (
                    what, "dark" if dark else "light", value, minimum, foreground & 0xFFFFFF, background & 0xFFFFFF)
                if value + 1e-9 < minimum:
                    failures.append(line)
                yield line, value + 1e-9 >= minimum


def main():
    ok = True
    for line, passed in check():
        print(("   " if passed else "!! ") + line)
        ok = ok and passed
    print("all pairs reach their minimum" if ok else "some pairs are below their minimum")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
