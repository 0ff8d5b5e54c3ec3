/*
 * Converts a window frame to JSON text and back and moves that text through a phrase storage.
 * load() ends in the default frame whenever reading or parsing throws, whereas save() lets a
 * storage failure reach its caller. The limits are applied by size(), not on reading or writing,
 * so the fields can hold values outside them.
 */
#include "platform/desktop_window_settings.h"

#include "foundation/file_storage.h"
#include "foundation/json_reading.h"

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

QSizeF DesktopWindowSettings::size() const
{
    return {std::clamp(width, kMinWidth, kMaxWidth), std::clamp(height, kMinHeight, kMaxHeight)};
}

std::optional<QPointF> DesktopWindowSettings::position() const
{
    if (x && y)
        return QPointF(*x, *y);
    return std::nullopt;
}

Json DesktopWindowSettings::toJson() const
{
    Json out{{"width", width}, {"height", height}};
    if (x && y) {
        out["x"] = *x;
        out["y"] = *y;
    }
    return out;
}

DesktopWindowSettings DesktopWindowSettings::fromJson(const Json &json)
{
    // Gives the number under a key, or nothing when it is missing, not a number or not finite. A
    // NaN let through here would also pass std::clamp in size() unchanged.
    const auto finite = [&json](const char *key) -> std::optional<double> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number())
            return std::nullopt;
        const double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    if (!json.is_object())
        return {};
    const auto width = finite("width");
    const auto height = finite("height");
    if (!width || !height)
        return {};
    DesktopWindowSettings out{*width, *height, std::nullopt, std::nullopt};
    const auto x = finite("x");
    const auto y = finite("y");
    // With x present but y missing, x is dropped too and position() gives nothing.
    if (x && y) {
        out.x = x;
        out.y = y;
    }
    return out;
}

QCoro::Task<DesktopWindowSettings> DesktopWindowSettings::load(std::shared_ptr<PhraseStorage> storage)
{
    try {
        const std::optional<QString> text = co_await storage->read();
        if (!text)
            co_return DesktopWindowSettings{};
        co_return fromJson(jsonreading::parse(text->toStdString()));
    } catch (const std::exception &) {
        co_return DesktopWindowSettings{};
    }
}

QCoro::Task<> DesktopWindowSettings::save(DesktopWindowSettings settings, std::shared_ptr<PhraseStorage> storage)
{
    const QString text = QString::fromStdString(settings.toJson().dump());
    co_await storage->write(text);
}

std::shared_ptr<PhraseStorage> DesktopWindowSettings::defaultStorage()
{
    return std::make_shared<FileStorage>(QStringLiteral("desktop_window.json"));
}
