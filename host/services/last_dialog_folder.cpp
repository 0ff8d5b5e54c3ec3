/*
 * Keeps one folder path in a small JSON file; loading gives an empty string as soon as a check
 * fails, and both functions catch standard exceptions, so callers need no error handling of their
 * own.
 */
#include "host/services/last_dialog_folder.h"

#include "embedder/app_services.h"
#include "embedder/settings_file.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <exception>

namespace {

const QString kFileName = QStringLiteral("file_dialog.json");
// Far more than a path needs; a larger file is not ours.
constexpr qint64 kMaxSize = 64 * 1024;

}  // namespace

QString loadLastDialogFolder()
{
    try {
        QFile file(appSupportDir() + u'/' + kFileName);
        // The size is checked before reading, so an oversized file is never loaded into memory.
        if (!file.exists() || file.size() > kMaxSize || !file.open(QIODevice::ReadOnly))
            return {};
        const auto json = nlohmann::ordered_json::parse(file.readAll().toStdString());
        const auto it = json.is_object() ? json.find("lastFolder") : json.end();
        if (it == json.end() || !it->is_string())
            return {};
        const QString folder = QString::fromStdString(it->get<std::string>());
        // A relative path would depend on the working directory, so it is dropped; "/home//a/../b"
        // comes back as "/home/b".
        return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

void saveLastDialogFolder(const QString &folder)
{
    try {
        const nlohmann::ordered_json json{{"lastFolder", folder.toStdString()}};
        writeSettingsFile(appSupportDir() + u'/' + kFileName, QByteArray::fromStdString(json.dump()));
    } catch (const std::exception &e) {
        qWarning("file dialog: cannot keep the last folder: %s", e.what());
    }
}
