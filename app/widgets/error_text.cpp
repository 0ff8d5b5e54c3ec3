/*
 * Chooses the sentence a user sees for an exception or a failed sync. preciseErrorMessage() looks
 * for the most specific text an AppError can give and returns an empty string when there is none;
 * errorMessage() then falls back to the error's kind, and for exceptions that are not AppErrors to
 * a general sentence. Sync and Google sign-in failures arrive as data rather than exceptions, but
 * share the same serviceText() table, so one service code reads the same wherever it appears.
 * Empty text is therefore a signal between these functions, not a message.
 */
#include "widgets/error_text.h"

#include "account/google_auth.h"
#include "foundation/app_error.h"
#include "l10n/account_email_strings.h"
#include "l10n/lang.h"
#include "platform/file_staging.h"
#include "services/sync_http_client.h"
#include "sync/sync_api_exception.h"

namespace {

// Empty for a reason that says no more to the user than its kind.
QString reasonText(AppError::Reason reason)
{
    using Reason = AppError::Reason;
    // There is no default label, so a compiler that checks enum switches can point out a reason
    // added later. The return after the switch covers values outside the enum.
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
    // The braces give address its own scope; without them the later case labels would jump over
    // its initialisation, which C++ does not allow.
    case Reason::feedbackNeedsSignIn: {
        const QString address = appSupportEmail();
        return tr(QStringLiteral("请先登录再提交；也可以直接发邮件到 %1").arg(address),
                  QStringLiteral("Please sign in first, or email %1").arg(address));
    }
    // These reasons give an empty string on purpose, which makes errorMessage() use the broader
    // text of the error's kind. A reason moved out of this group needs a sentence of its own
    // above.
    case Reason::ioError:
    case Reason::notUtf8:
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

// What a failed call to the service comes to.
QString serviceText(const SyncApiException &error)
{
    using Code = SyncApiException::Code;
    // Most codes return a fixed sentence. A code that leaves the switch instead ends in the
    // generic text with the status number.
    switch (error.code()) {
    case Code::unreachable:
        return tr(QStringLiteral("连不上服务器，请检查网络"),
                  QStringLiteral("Cannot reach the server. Check your network"));
    case Code::insecureConnection:
        return tr(QStringLiteral("安全连接失败"), QStringLiteral("Secure connection failed"));
    case Code::exchangeFailed:
        return tr(QStringLiteral("网络出错，请稍后再试"), QStringLiteral("Network error. Please try again later"));
    case Code::invalidEmail:
        return tr(QStringLiteral("邮箱格式不对"), QStringLiteral("The email address is not valid"));
    case Code::emailRegistered:
        return tr(QStringLiteral("这个邮箱已经注册过了，请直接登录"),
                  QStringLiteral("This email is already registered. Please sign in"));
    case Code::codeTooSoon:
        return tr(QStringLiteral("验证码刚发过，请等一分钟再试"),
                  QStringLiteral("A code was just sent. Wait a minute and try again"));
    case Code::codeExpired:
        return tr(QStringLiteral("验证码已过期或还没获取，请重新获取"),
                  QStringLiteral("The code expired or was not requested. Request a new one"));
    case Code::tooManyAttempts:
        return tr(QStringLiteral("错误次数太多，请重新获取验证码"),
                  QStringLiteral("Too many wrong attempts. Request a new code"));
    case Code::wrongCode:
        return tr(QStringLiteral("验证码不对"), QStringLiteral("Wrong code"));
    case Code::wrongCredentials:
        return tr(QStringLiteral("邮箱或密码不对"), QStringLiteral("Wrong email or password"));
    case Code::wrongPassword:
        return tr(QStringLiteral("密码不对"), QStringLiteral("Wrong password"));
    case Code::notSignedIn:
        return tr(QStringLiteral("登录已失效，请重新登录"),
                  QStringLiteral("Your sign-in expired. Please sign in again"));
    case Code::tooManyFeedbacks:
        return tr(QStringLiteral("提交太频繁了，请稍后再试"),
                  QStringLiteral("Too many submissions. Please try again later"));
    case Code::librarySyncClosed:
        return tr(QStringLiteral("资料库云同步暂未开放"), QStringLiteral("Library cloud sync is not available yet"));
    case Code::deleteFailed:
        return tr(QStringLiteral("云端文件删除失败，稍后会重试"),
                  QStringLiteral("Cloud file deletion failed. It will retry later"));
    case Code::libraryItemDeleted:
        return tr(QStringLiteral("这项资料已在其他设备删除"),
                  QStringLiteral("This item was deleted on another device"));
    case Code::emailTaken:
        // This case and the two after it take their wording from shared functions, so a change to
        // the text belongs there and not here.
        return emailTakenMessage();
    case Code::privateRelayNotAllowed:
        return privateRelayNotAllowedMessage();
    case Code::passwordAlreadySet:
        return passwordAlreadySetMessage();
    case Code::emailNotConfigured:
        return tr(QStringLiteral("服务器暂时不能发邮件"), QStringLiteral("The server cannot send email yet"));
    case Code::invalidInput:
        return tr(QStringLiteral("填写的内容不符合要求（密码至少 6 位）"),
                  QStringLiteral("Invalid input (password must be at least 6 characters)"));
    // A refusal without a more exact code is told by its number: status 503 reads "Server error
    // (503)".
    case Code::refused:
        break;
    }
    const int status = error.status();
    return tr(QStringLiteral("服务器出错（%1）").arg(status), QStringLiteral("Server error (%1)").arg(status));
}

QString transferText(const StorageTransferException &error)
{
    // Two outcomes only: whatever is not an upload is described as a download.
    if (error.direction() == StorageTransferException::Direction::upload)
        return tr(QStringLiteral("资料上传失败"), QStringLiteral("Library upload failed"));
    return tr(QStringLiteral("资料下载失败"), QStringLiteral("Library download failed"));
}

QString kindText(AppError::Kind kind)
{
    // The broadest wording for an AppError, reached when neither its own message, its type nor its
    // reason gave any text.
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

QString syncMessage(SyncService::Failure failure, const std::optional<SyncApiException> &serviceFailure)
{
    // The service's own failure is more exact, so it wins over the failure value, even when that
    // is none.
    if (serviceFailure)
        return serviceText(*serviceFailure);
    switch (failure) {
    case SyncService::Failure::none:
        return {};
    case SyncService::Failure::diskFull:
        // Borrows the sentence used for file errors, so a full disk reads the same during a sync
        // as during a save.
        return reasonText(AppError::Reason::diskFull);
    case SyncService::Failure::retrying:
        return tr(QStringLiteral("同步出错，稍后会自动重试"), QStringLiteral("Sync failed. It will retry automatically"));
    }
    return {};
}

// Reads both values from the service at the moment of the call; the text does not follow later
// changes.
QString syncMessage(const SyncService &sync) { return syncMessage(sync.failure(), sync.serviceFailure()); }

QString googleFailureText(const GoogleFailureInfo &info)
{
    // A refusal by the service is worded by the common table; without one, the message carried in
    // info is passed on unchanged.
    return info.refusal ? serviceText(*info.refusal) : info.message;
}

QString unsafeFolderMessage(const QString &folder)
{
    // The folder is filled in after the language is chosen, so both versions must keep the {P0}
    // placeholder or the path would be missing from the message.
    return tr(QStringLiteral(
                  "文件夹“{P0}”并非只属于你（其他用户可以使用它，或它是一个链接），为安全起见没有把文件复制到那里。"),
              QStringLiteral("The folder \u201C{P0}\u201D is not private to you (others can use it, or it is a link), "
                             "so the file was not copied there."))
        .replace(QStringLiteral("{P0}"), folder);
}

QString preciseErrorMessage(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null instead of throwing, so a foreign exception such
    // as std::runtime_error simply yields no precise text. Its what() is not shown to the user.
    const auto *known = dynamic_cast<const AppError *>(&error);
    if (!known)
        return {};
    // The order of the checks is the order of precedence. A message attached to the error itself
    // beats the text derived from its type, and the type beats the reason.
    if (!known->userMessage().isEmpty())
        return known->userMessage();
    if (const auto *unsafe = dynamic_cast<const filestaging::UnsafeFolderError *>(known))
        return unsafeFolderMessage(unsafe->folder());
    if (const auto *service = dynamic_cast<const SyncApiException *>(known))
        return serviceText(*service);
    if (const auto *transfer = dynamic_cast<const StorageTransferException *>(known))
        return transferText(*transfer);
    // This can still come out empty, because reasonText() has no words for some reasons.
    if (const std::optional<AppError::Reason> reason = known->reason())
        return reasonText(*reason);
    return {};
}

QString errorMessage(const std::exception &error)
{
    // For a storage error with reason diskFull the search ends here with the disk space sentence.
    // With reason ioError the precise text is empty, so the kind decides and the user reads "The
    // file could not be read or written".
    const QString precise = preciseErrorMessage(error);
    if (!precise.isEmpty())
        return precise;
    if (const auto *known = dynamic_cast<const AppError *>(&error))
        return kindText(known->kind());
    // Reached only by exceptions that do not derive from AppError, about which nothing more is
    // known here.
    return tr(QStringLiteral("操作没有完成，请重试"), QStringLiteral("That did not work. Please try again"));
}
