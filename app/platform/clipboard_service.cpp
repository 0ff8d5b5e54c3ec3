/*
 * Sends the text and picture paths to the host in one call and waits for it.
 */
#include "platform/clipboard_service.h"

#include "embedder/method_channel.h"

QCoro::Task<> copyToClipboard(BinaryMessenger *messenger, QStringList imagePaths, std::optional<QString> text)
{
    const MethodChannel channel(QStringLiteral("quipnest/clipboard"), messenger);
    // Without a text the key is still sent, holding null.
    const Value arguments(
        Value::Map{{Value("text"), text ? Value(*text) : Value()}, {Value("images"), Value::stringList(imagePaths)}});
    const QString method = QStringLiteral("copy");
    co_await channel.invokeMethod(method, arguments);
}
