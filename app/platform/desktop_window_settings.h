#pragma once

#include "foundation/phrase_storage.h"

#include <QPointF>
#include <QSizeF>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The main window's saved frame, in the window manager's logical points ("desktop_window.json").
struct DesktopWindowSettings {
    static constexpr double kMinWidth = 220, kMaxWidth = 800, kMinHeight = 400, kMaxHeight = 100000;

    double width = 420;
    double height = 820;
    std::optional<double> x;
    std::optional<double> y;

    // Width and height clamped to the window's limits.
    QSizeF size() const;
    // (x, y) when both are known.
    std::optional<QPointF> position() const;

    nlohmann::ordered_json toJson() const;
    // Width and height must be finite numbers (else the default frame); x and y are kept only as
    // a pair of finite numbers.
    static DesktopWindowSettings fromJson(const nlohmann::ordered_json &json);

    // The stored frame; the default for a missing, unreadable or malformed file. Never fails.
    static QCoro::Task<DesktopWindowSettings> load(std::shared_ptr<PhraseStorage> storage = defaultStorage());
    static QCoro::Task<> save(DesktopWindowSettings settings,
                              std::shared_ptr<PhraseStorage> storage = defaultStorage());
    static std::shared_ptr<PhraseStorage> defaultStorage();

    bool operator==(const DesktopWindowSettings &) const = default;
};
