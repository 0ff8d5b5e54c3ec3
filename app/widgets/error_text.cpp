#include "widgets/error_text.h"

#include "foundation/app_error.h"
#include "l10n/lang.h"

namespace {

QString reasonText(const QString &reason)
{
    if (reason == QLatin1String("groupDepth"))
        return tr(QStringLiteral("分组最多 3 级"), QStringLiteral("Groups go at most 3 levels deep"));
    if (reason == QLatin1String("unreadableImage"))
        return tr(QStringLiteral("无法识别这张图片"), QStringLiteral("Cannot read this image"));
    return {};
}

QString kindText(AppError::Kind kind)
{
    switch (kind) {
    case AppError::Kind::storage:
        return tr(QStringLiteral("无法保存或读取文件，请检查磁盘空间和权限后重试"),
                  QStringLiteral("Could not save or read the file. Check the disk space and permissions, then try "
                                 "again"));
    case AppError::Kind::format:
        return tr(QStringLiteral("数据格式无法识别"), QStringLiteral("The data is in a form that cannot be read"));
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

QString errorMessage(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const AppError *>(&error)) {
        if (!known->userMessage().isEmpty())
            return known->userMessage();
        const QString reason = reasonText(known->reason());
        return reason.isEmpty() ? kindText(known->kind()) : reason;
    }
    return tr(QStringLiteral("出了点问题，请重试"), QStringLiteral("Something went wrong. Please try again"));
}
