#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// What the companion keyboard asks of a library item. "delete" is a keyword in C++, hence the
// trailing underscore; the request text uses the plain words.
enum class KeyboardLibAction { rename, move, delete_, share };

// Which collection the item belongs to: "img" image library, "doc" document library, "pimg" a
// picture of a phrase.
enum class KeyboardLibKind { img, doc, phraseImage };

struct KeyboardLibRequest {
    KeyboardLibAction action = KeyboardLibAction::rename;
    KeyboardLibKind kind = KeyboardLibKind::img;
    QString id;

    // Reads "lib:<action>:<img|doc|pimg>:<id>" (the id may contain ":"); a picture of a phrase
    // can only be shared. Nothing for any other text.
    static std::optional<KeyboardLibRequest> parse(const QString &text);
    bool operator==(const KeyboardLibRequest &) const = default;
};

// Observable values that carry a companion request from where it arrives to the main shell and
// the library screens; the start-up makes the one the program shares. Setting a value to what it
// already holds notifies nobody.
class LibraryRequests : public QObject {
    Q_OBJECT
    // For QML: a text or null; a bool; a map {"action", "kind", "id"} or null.
    Q_PROPERTY(QVariant libraryRenameRequest READ libraryRenameRequestValue NOTIFY libraryRenameRequestChanged)
    Q_PROPERTY(QVariant libraryAddRequest READ libraryAddRequestValue NOTIFY libraryAddRequestChanged)
    Q_PROPERTY(QVariant cloudAddRequest READ cloudAddRequestValue NOTIFY cloudAddRequestChanged)
    Q_PROPERTY(bool cloudOpenRequest READ cloudOpenRequest WRITE setCloudOpenRequest NOTIFY cloudOpenRequestChanged)
    Q_PROPERTY(QVariant libraryActionRequest READ libraryActionRequestValue NOTIFY libraryActionRequestChanged)
    Q_PROPERTY(QVariant cloudActionRequest READ cloudActionRequestValue NOTIFY cloudActionRequestChanged)
public:
    using QObject::QObject;

    // Id of an image-library item to rename.
    const std::optional<QString> &libraryRenameRequest() const { return m_libraryRename; }
    void setLibraryRenameRequest(std::optional<QString> id);
    // Id of an image-library group to add files to.
    const std::optional<QString> &libraryAddRequest() const { return m_libraryAdd; }
    void setLibraryAddRequest(std::optional<QString> id);
    // Id of a document-library group to add files to.
    const std::optional<QString> &cloudAddRequest() const { return m_cloudAdd; }
    void setCloudAddRequest(std::optional<QString> id);
    // Show the document library.
    bool cloudOpenRequest() const { return m_cloudOpen; }
    void setCloudOpenRequest(bool open);
    const std::optional<KeyboardLibRequest> &libraryActionRequest() const { return m_libraryAction; }
    void setLibraryActionRequest(std::optional<KeyboardLibRequest> request);
    const std::optional<KeyboardLibRequest> &cloudActionRequest() const { return m_cloudAction; }
    void setCloudActionRequest(std::optional<KeyboardLibRequest> request);

    QVariant libraryRenameRequestValue() const;
    QVariant libraryAddRequestValue() const;
    QVariant cloudAddRequestValue() const;
    QVariant libraryActionRequestValue() const;
    QVariant cloudActionRequestValue() const;

Q_SIGNALS:
    void libraryRenameRequestChanged();
    void libraryAddRequestChanged();
    void cloudAddRequestChanged();
    void cloudOpenRequestChanged();
    void libraryActionRequestChanged();
    void cloudActionRequestChanged();

private:
    std::optional<QString> m_libraryRename;
    std::optional<QString> m_libraryAdd;
    std::optional<QString> m_cloudAdd;
    bool m_cloudOpen = false;
    std::optional<KeyboardLibRequest> m_libraryAction;
    std::optional<KeyboardLibRequest> m_cloudAction;
};
