#pragma once

#include "foundation/phrase_storage.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// "overlay_settings.json" as the floating window keeps it. Reading is the ordinary one (the text,
// or nothing when the file is missing). Writing goes through a private temporary folder
// ".overlay-settings-XXXXXX" in the same folder: the text is written to "settings.json" there,
// flushed to disk and renamed over "overlay_settings.json"; the temporary folder is removed
// whatever happened, and a failure then reaches the caller with the old file in place.
class OverlaySettingsStorage final : public PhraseStorage {
public:
    static inline const QString kFileName = QStringLiteral("overlay_settings.json");

    // The folder defaults to the application-support folder.
    explicit OverlaySettingsStorage(std::optional<QString> directory = std::nullopt);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;
    QString location() const override;

private:
    std::optional<QString> m_directory;
};

// Where the floating window's edge handle sits, how tall its panel is and which phrase group it
// shows. The floating window changes the fields in place and then saves.
struct OverlaySettings {
    bool bubbleOnLeft = false;
    double bubbleY = 300;      // top of the handle window; clamped only where it is used
    double heightRatio = 0.5;  // of the screen height, always within 0.2 … 1.0 once read
    std::optional<QString> groupId;

    static constexpr double kMinHeightRatio = 0.2;
    static constexpr double kMaxHeightRatio = 1.0;

    // Null counts as missing (the default); a value of another type throws std::invalid_argument.
    static OverlaySettings fromJson(const nlohmann::ordered_json &json);
    // {"bubbleOnLeft", "bubbleY", "heightRatio", "groupId"} in this order; groupId always present.
    nlohmann::ordered_json toJson() const;

    // The stored settings, or the defaults when the file is missing, unreadable, not JSON, not an
    // object or holds a value of the wrong type.
    static QCoro::Task<OverlaySettings> load(std::shared_ptr<PhraseStorage> storage = defaultStorage());
    QCoro::Task<> save(std::shared_ptr<PhraseStorage> storage = defaultStorage()) const;
    // A new storage of "overlay_settings.json" in the application-support folder.
    static std::shared_ptr<PhraseStorage> defaultStorage();

    bool operator==(const OverlaySettings &) const = default;
};
