#pragma once

#include "foundation/phrase_storage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The width class of the floating window's edge handle.
enum class BubbleThickness { thin, medium, thick };

// The pill's width in logical pixels: 6, 12 or 24 (the handle window is 8 wider).
double bubbleThicknessWidth(BubbleThickness thickness);
// "thin", "medium", "thick".
QString bubbleThicknessName(BubbleThickness thickness);
// "BubbleThickness." followed by the name.
QString toString(BubbleThickness thickness);

// "bubble_style.json": {"thickness": "thin" | "medium" | "thick"}, or the older {"thin": bool}
// (false meaning medium). Only read here; another writer may change it at any time.
class BubbleStyle {
public:
    static inline const QString kFileName = QStringLiteral("bubble_style.json");

    // Never fails: anything it cannot understand is thin. Names are compared exactly.
    static BubbleThickness decode(const std::optional<QString> &text);
    // Reads the file afresh and decodes it. A file that exists but cannot be read throws.
    static QCoro::Task<BubbleThickness> load(std::shared_ptr<PhraseStorage> storage = defaultStorage());
    // A storage of "bubble_style.json" in the application-support folder.
    static std::shared_ptr<PhraseStorage> defaultStorage();
};
