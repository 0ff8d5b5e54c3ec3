#include "widgets/error_text.h"

#include "foundation/app_error.h"
#include "l10n/lang.h"
#include "platform/file_staging.h"

namespace {

// Empty for a reason that says no more to the user than its kind.
QString reasonText(AppError::Reason reason)
{
    using Reason = AppError::Reason;
    switch (reason) {
    case Reason::diskFull:
        return tr(QStringLiteral("磁盘空间不足，无法保存文件"), QStringLiteral("Not enough disk space to save the file"));
    case Reason::noPermission:
        return tr(QStringLiteral("没有读取或保存这个文件的权限"),
                  QStringLiteral("No permission to read or save this file"));
    case Reason::readOnly:
        return tr(QStringLiteral("文件所在的磁盘是只读的，无法保存"),
                  QStringLiteral("The file is on a read-only disk and cannot be saved"));
    case Reason::missing:
        return tr(QStringLiteral("文件或其所在的文件夹已移走或删除"),
                  QStringLiteral("The file or its folder was moved or deleted"));
    case Reason::groupDepth:
        return tr(QStringLiteral("分组最多 3 级"), QStringLiteral("Groups go at most 3 levels deep"));
    case Reason::unreadableImage:
        return tr(QStringLiteral("无法识别这张图片"), QStringLiteral("Cannot read this image"));
    case Reason::ioError:
    case Reason::itemWithoutAddress:
    case Reason::attachmentTooBig:
    case Reason::attachmentUnsupported:
    case Reason::transfersLeft:
    case Reason::itemIncomplete:
    case Reason::noGroup:
    case Reason::libraryChanged:
        return {};
    }
    return {};
}

QString kindText(AppError::Kind kind)
{
    switch (kind) {
    case AppError::Kind::storage:
        return tr(QStringLiteral("文件无法读取或写入"), QStringLiteral("The file could not be read or written"));
    case AppError::Kind::format:
        return tr(QStringLiteral("文件已损坏或格式不对"),
                  QStringLiteral("The file is damaged or in a format the app cannot read"));
    case AppError::Kind::rejected:
        return tr(QStringLiteral("不支持这样操作"), QStringLiteral("This is not allowed"));
    case AppError::Kind::network:
        return tr(QStringLiteral("网络不可用，请稍后重试"),
                  QStringLiteral("Network unavailable. Please try again later"));
    case AppError::Kind::platform:
        return tr(QStringLiteral("系统未能完成操作，请重试"),
                  QStringLiteral("The system could not do this. Please try again"));
    case AppError::Kind::state:
        return tr(QStringLiteral("现在无法进行此操作"), QStringLiteral("This cannot be done right now"));
    }
    return {};
}

}  // namespace

QString syncMessage(SyncService::Failure failure, const std::optional<QString> &serviceMessage)
{
    if (serviceMessage)
        return *serviceMessage;
    switch (failure) {
    case SyncService::Failure::none:
        return {};
    case SyncService::Failure::diskFull:
        return reasonText(AppError::Reason::diskFull);
    case SyncService::Failure::retrying:
        return tr(QStringLiteral("同步出错，稍后会自动重试"), QStringLiteral("Sync failed. It will retry automatically"));
    }
    return {};
}

QString syncMessage(const SyncService &sync) { return syncMessage(sync.failure(), sync.message()); }

QString unsafeFolderMessage(const QString &folder)
{
    return tr(QStringLiteral(
                  "文件夹“{P0}”并非只属于你（其他用户可以使用它，或它是一个链接），为安全起见没有把文件复制到那里。"),
              QStringLiteral("The folder \u201C{P0}\u201D is not private to you (others can use it, or it is a link), "
                             "so the file was not copied there."))
        .replace(QStringLiteral("{P0}"), folder);
}

QString preciseErrorMessage(const std::exception &error)
{
    const auto *known = dynamic_cast<const AppError *>(&error);
    if (!known)
        return {};
    if (!known->userMessage().isEmpty())
        return known->userMessage();
    if (const auto *unsafe = dynamic_cast<const filestaging::UnsafeFolderError *>(known))
        return unsafeFolderMessage(unsafe->folder());
    if (const std::optional<AppError::Reason> reason = known->reason())
        return reasonText(*reason);
    return {};
}

QString errorMessage(const std::exception &error)
{
    const QString precise = preciseErrorMessage(error);
    if (!precise.isEmpty())
        return precise;
    if (const auto *known = dynamic_cast<const AppError *>(&error))
        return kindText(known->kind());
    return tr(QStringLiteral("操作没有完成，请重试"), QStringLiteral("That did not work. Please try again"));
}
