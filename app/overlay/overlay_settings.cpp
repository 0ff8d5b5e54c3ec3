/*
 * Reads, checks and writes the floating window's settings as JSON text. Loading runs from the
 * storage through the parser to fromJson(), and a failure on that way ends in the defaults. Saving
 * turns the fields into text and passes it to write(), which does the disk work on a worker
 * thread. Writes form a queue through one shared completion, so they reach the disk in the order
 * they were asked for.
 */
#include "overlay/overlay_settings.h"

#include "foundation/app_paths.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "foundation/worker_task.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

using Json = nlohmann::ordered_json;

OverlaySettingsStorage::OverlaySettingsStorage(std::optional<QString> directory) : m_directory(std::move(directory)) {}

QCoro::Task<std::optional<QString>> OverlaySettingsStorage::read()
{
    FileStorage file(kFileName, m_directory);
    const std::optional<QString> text = co_await file.read();
    co_return text;
}

QString OverlaySettingsStorage::location() const
{
    return m_directory.value_or(appSupportDir()) + QLatin1Char('/') + kFileName;
}

namespace {
// The last write asked for: writes go one after another in the order they were asked for, so the
// later one's rename wins.
std::shared_ptr<SharedCompletion> &lastWrite()
{
    // One slot for the whole process, not a member: save() makes a new storage by default, and
    // writes of separate objects must still wait for one another.
    static std::shared_ptr<SharedCompletion> last;
    return last;
}
}  // namespace

QCoro::Task<> OverlaySettingsStorage::write(QString text)
{
    const QString folder = m_directory.value_or(appSupportDir());
    const QByteArray bytes = text.toUtf8();
    // Taking the predecessor and publishing this write happen without a suspension in between.
    // With writes A, B and C, B waits for A and C waits for B.
    const std::shared_ptr<SharedCompletion> previous = lastWrite();
    const auto mine = std::make_shared<SharedCompletion>();
    lastWrite() = mine;
    // Finishes this link on every way out, a throw included; otherwise the next write would wait
    // forever.
    const auto done = qScopeGuard([mine] { mine->finish(); });
    if (previous) {
        QCoro::Task<> waiting = SharedCompletion::waitQuietly(previous);
        co_await std::move(waiting);
    }
    // A named task: GCC 12 destroys a lambda built inside a co_await expression twice.
    QCoro::Task<> writing = runOnWorker([folder, bytes]() {
        // The folder has to exist before a temporary folder can be made inside it.
        FileStorage::ensureFolder(folder);
        // Removed with its content when this scope ends, also after a failure.
        QTemporaryDir staging(folder + QStringLiteral("/.overlay-settings-XXXXXX"));
        if (!staging.isValid())
            throw StorageError(errno, QStringLiteral("could not make a temporary folder in ") + folder);
        // The staging file lies below the target's own folder, which keeps the rename within one
        // file system.
        FileStorage::writeFileAtomically(folder + QLatin1Char('/') + kFileName, bytes,
                                         staging.filePath(QStringLiteral("settings.json")));
    });
    co_await std::move(writing);
}

namespace {
// A missing key and null give the fallback. Nothing is converted: 1 or the text "true" throws.
bool boolOr(const Json &json, const char *key, bool fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        throw std::invalid_argument(std::string(key) + " is not a bool");
    return it->get<bool>();
}

double numberOr(const Json &json, const char *key, double fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    // Whole numbers pass as well, so 300 is read as 300.0.
    if (!it->is_number())
        throw std::invalid_argument(std::string(key) + " is not a number");
    return it->get<double>();
}
}  // namespace

OverlaySettings OverlaySettings::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("the floating window's settings are not an object");
    OverlaySettings s;
    s.bubbleOnLeft = boolOr(json, "bubbleOnLeft", false);
    s.bubbleY = numberOr(json, "bubbleY", 300);
    // A stored 1.7 becomes 1.0 and 0.05 becomes 0.2; out of range is corrected, not refused.
    s.heightRatio = std::clamp(numberOr(json, "heightRatio", 0.5), kMinHeightRatio, kMaxHeightRatio);
    const auto group = json.find("groupId");
    if (group != json.end() && !group->is_null()) {
        if (!group->is_string())
            throw std::invalid_argument("groupId is not a text");
        s.groupId = jsonreading::text(*group);
    }
    return s;
}

Json OverlaySettings::toJson() const
{
    Json json = Json::object();
    json["bubbleOnLeft"] = bubbleOnLeft;
    json["bubbleY"] = bubbleY;
    json["heightRatio"] = heightRatio;
    // Without a group null is written, which fromJson() reads back as no group.
    json["groupId"] = groupId ? Json(jsonreading::utf8(*groupId)) : Json();
    return json;
}

QCoro::Task<OverlaySettings> OverlaySettings::load(std::shared_ptr<PhraseStorage> storage)
{
    try {
        const std::optional<QString> text = co_await storage->read();
        if (!text)
            co_return OverlaySettings{};
        // One bad field costs all of them: if bubbleY is a text, a valid groupId beside it is
        // dropped too and the defaults apply.
        co_return fromJson(jsonreading::parse(text->toUtf8()));
    } catch (const std::exception &e) {
        qCInfo(lcOverlay, "The floating window's settings were not read, the defaults apply: %s", e.what());
    }
    co_return OverlaySettings{};
}

// Unlike load(), nothing is caught here: a failed write reaches the caller.
QCoro::Task<> OverlaySettings::save(std::shared_ptr<PhraseStorage> storage) const
{
    const QString text = QString::fromStdString(toJson().dump());
    co_await storage->write(text);
}

std::shared_ptr<PhraseStorage> OverlaySettings::defaultStorage() { return std::make_shared<OverlaySettingsStorage>(); }
