/*
 * Parses the companion keyboard's request texts and holds the pending requests as observable
 * values. A setter compares, stores and then signals through assign; the Value getters turn the
 * same fields into QVariants for QML, where an unset request becomes an empty QVariant. No request
 * clears itself, so it must be set back to empty before the same request can notify again.
 */
#include "data/library_requests.h"

#include <QStringList>
#include <QVariantMap>

namespace {

// Indexed by the enum values in both directions, so the order must match KeyboardLibAction and
// KeyboardLibKind, and the loop bounds 4 and 3 in parse must match the lengths.
const char *const kActionNames[] = {"rename", "move", "delete", "share"};
const char *const kKindNames[] = {"img", "doc", "pimg"};

QVariant textValue(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }

QVariant requestValue(const std::optional<KeyboardLibRequest> &r)
{
    if (!r)
        return {};
    return QVariantMap{{QStringLiteral("action"), QString::fromLatin1(kActionNames[int(r->action)])},
                       {QStringLiteral("kind"), QString::fromLatin1(kKindNames[int(r->kind)])},
                       {QStringLiteral("id"), r->id}};
}

template <typename T, typename Signal> void assign(LibraryRequests *owner, T &field, T value, Signal signal)
{
    if (field == value)
        return;
    // Stored before the signal goes out, so a slot that reads the property already sees the new
    // value.
    field = std::move(value);
    Q_EMIT(owner->*signal)();
}

}  // namespace

std::optional<KeyboardLibRequest> KeyboardLibRequest::parse(const QString &text)
{
    if (!text.startsWith(QLatin1String("lib:")))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 4)
        return std::nullopt;
    // Stays unset when no name matches; matching is case-sensitive, so "Rename" is refused below.
    std::optional<KeyboardLibAction> action;
    for (int i = 0; i < 4; ++i) {
        if (parts[1] == QLatin1String(kActionNames[i]))
            action = KeyboardLibAction(i);
    }
    std::optional<KeyboardLibKind> kind;
    for (int i = 0; i < 3; ++i) {
        if (parts[2] == QLatin1String(kKindNames[i]))
            kind = KeyboardLibKind(i);
    }
    // An id may hold colons, so everything from the fourth part on is joined again:
    // "lib:move:doc:a:b" splits into five parts and gives the id "a:b". The text "lib:move:doc:"
    // gives an empty id and is refused.
    const QString id = parts.mid(3).join(QLatin1Char(':'));
    if (!action || !kind || id.isEmpty())
        return std::nullopt;
    if (*kind == KeyboardLibKind::phraseImage && *action != KeyboardLibAction::share)
        return std::nullopt;
    return KeyboardLibRequest{*action, *kind, id};
}

void LibraryRequests::setLibraryRenameRequest(std::optional<QString> id)
{
    assign(this, m_libraryRename, std::move(id), &LibraryRequests::libraryRenameRequestChanged);
}

void LibraryRequests::setLibraryAddRequest(std::optional<QString> id)
{
    assign(this, m_libraryAdd, std::move(id), &LibraryRequests::libraryAddRequestChanged);
}

void LibraryRequests::setCloudAddRequest(std::optional<QString> id)
{
    assign(this, m_cloudAdd, std::move(id), &LibraryRequests::cloudAddRequestChanged);
}

void LibraryRequests::setCloudOpenRequest(bool open)
{
    assign(this, m_cloudOpen, open, &LibraryRequests::cloudOpenRequestChanged);
}

void LibraryRequests::setLibraryActionRequest(std::optional<KeyboardLibRequest> request)
{
    assign(this, m_libraryAction, std::move(request), &LibraryRequests::libraryActionRequestChanged);
}

void LibraryRequests::setCloudActionRequest(std::optional<KeyboardLibRequest> request)
{
    assign(this, m_cloudAction, std::move(request), &LibraryRequests::cloudActionRequestChanged);
}

QVariant LibraryRequests::libraryRenameRequestValue() const { return textValue(m_libraryRename); }
QVariant LibraryRequests::libraryAddRequestValue() const { return textValue(m_libraryAdd); }
QVariant LibraryRequests::cloudAddRequestValue() const { return textValue(m_cloudAdd); }
QVariant LibraryRequests::libraryActionRequestValue() const { return requestValue(m_libraryAction); }
QVariant LibraryRequests::cloudActionRequestValue() const { return requestValue(m_cloudAction); }
