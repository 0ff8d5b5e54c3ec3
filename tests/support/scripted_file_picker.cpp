/*
 * Stands in for the file dialogs, with answers queued ahead and used first in, first out. The
 * open, save and folder requests all go through next(), which records the call and yields a raw
 * QVariant; each of them then reads a null value as cancelled.
 */
#include "scripted_file_picker.h"

void ScriptedFilePicker::answer(const QString &path)
{
    auto a = std::make_shared<DialogAnswer>();
    a->resolve(path);
    m_queue.push_back(std::move(a));
}

void ScriptedFilePicker::answerMany(const QStringList &paths)
{
    auto a = std::make_shared<DialogAnswer>();
    a->resolve(paths);
    m_queue.push_back(std::move(a));
}

void ScriptedFilePicker::cancel()
{
    auto a = std::make_shared<DialogAnswer>();
    a->resolve(QVariant());
    m_queue.push_back(std::move(a));
}

std::shared_ptr<DialogAnswer> ScriptedFilePicker::hold()
{
    auto a = std::make_shared<DialogAnswer>();
    m_queue.push_back(a);
    return a;
}

QCoro::Task<QVariant> ScriptedFilePicker::next(Call call)
{
    m_calls.append(std::move(call));
    // An empty queue cancels at once instead of waiting, so a request without a scripted answer
    // cannot hang the test.
    if (m_queue.empty())
        co_return QVariant();
    // The local pointer keeps the answer alive after the queue drops it, however long a held one
    // stays open.
    std::shared_ptr<DialogAnswer> a = m_queue.front();
    m_queue.pop_front();
    const QVariant value = co_await a->wait();
    co_return value;
}

QCoro::Task<QStringList> ScriptedFilePicker::openFiles(QList<FileTypeGroup> groups, bool multiple)
{
    // Named locals: GCC 12 mishandles temporaries inside a co_await expression.
    Call call{QStringLiteral("open"), {}, std::move(groups)};
    const QVariant v = co_await next(std::move(call));
    // The stored type tells answerMany() from answer(): a list passes through whole, while the
    // single path "a.txt" becomes a list of one. `multiple` plays no part in this.
    if (v.typeId() == QMetaType::QStringList)
        co_return v.toStringList();
    co_return v.isNull() ? QStringList() : QStringList{v.toString()};
}

QCoro::Task<std::optional<QString>> ScriptedFilePicker::saveFile(QString suggestedName, QList<FileTypeGroup> groups)
{
    Call call{QStringLiteral("save"), std::move(suggestedName), std::move(groups)};
    const QVariant v = co_await next(std::move(call));
    if (v.isNull())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<std::optional<QString>> ScriptedFilePicker::pickDirectory()
{
    Call call{QStringLiteral("folder"), {}, {}};
    const QVariant v = co_await next(std::move(call));
    if (v.isNull())
        co_return std::nullopt;
    co_return v.toString();
}
