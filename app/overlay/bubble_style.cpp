/*
 * Turns the text of a small JSON settings file into one of three thickness classes, and a class
 * into a pixel width or a name. A load waits for the storage's text and hands it to the decoder,
 * which keeps no state and compares against the very function that produces the names, so the two
 * cannot drift apart. A failed storage read happens outside the decoder's try block and therefore
 * reaches the awaiting caller.
 */
#include "overlay/bubble_style.h"

#include "foundation/file_storage.h"
#include "foundation/json_reading.h"

#include <nlohmann/json.hpp>

double bubbleThicknessWidth(BubbleThickness thickness)
{
    switch (thickness) {
    case BubbleThickness::thin:
        return 6.0;
    case BubbleThickness::medium:
        return 12.0;
    case BubbleThickness::thick:
        return 24.0;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return 6.0;
}

QString bubbleThicknessName(BubbleThickness thickness)
{
    switch (thickness) {
    case BubbleThickness::thin:
        return QStringLiteral("thin");
    case BubbleThickness::medium:
        return QStringLiteral("medium");
    case BubbleThickness::thick:
        return QStringLiteral("thick");
    }
    return QStringLiteral("thin");
}

QString toString(BubbleThickness thickness)
{
    return QStringLiteral("BubbleThickness.") + bubbleThicknessName(thickness);
}

BubbleThickness BubbleStyle::decode(const std::optional<QString> &text)
{
    try {
        // An absent text is read as an object without keys, so it passes both lookups and ends as
        // thin.
        const nlohmann::ordered_json json = jsonreading::parse(text.value_or(QStringLiteral("{}")).toUtf8());
        if (!json.is_object())
            return BubbleThickness::thin;
        const auto thickness = json.find("thickness");
        if (thickness != json.end() && thickness->is_string()) {
            const QString name = jsonreading::text(*thickness);
            for (BubbleThickness t : {BubbleThickness::thin, BubbleThickness::medium, BubbleThickness::thick}) {
                if (name == bubbleThicknessName(t))
                    return t;
            }
        }
        // Also reached when "thickness" is no string or an unknown name: {"thickness": "huge",
        // "thin": false} gives medium.
        const auto thin = json.find("thin");
        if (thin != json.end() && thin->is_boolean() && !thin->get<bool>())
            return BubbleThickness::medium;
    } catch (const std::exception &) {
        // Not JSON: thin.
    }
    return BubbleThickness::thin;
}

QCoro::Task<BubbleThickness> BubbleStyle::load(std::shared_ptr<PhraseStorage> storage)
{
    const std::optional<QString> text = co_await storage->read();
    co_return decode(text);
}

std::shared_ptr<PhraseStorage> BubbleStyle::defaultStorage() { return std::make_shared<FileStorage>(kFileName); }
