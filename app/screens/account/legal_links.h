#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class Toasts;
class UrlLauncher;

// The two legal links under the sign-in form and in the agreement dialog (LegalLinksRow.qml and
// AgreementDialog.qml show them), with the dialog's own texts, which are written out per language.
class LegalLinks : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString agreementTitle READ agreementTitle CONSTANT)
    Q_PROPERTY(QString agreeLabel READ agreeLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
public:
    LegalLinks(UrlLauncher *launcher, Toasts *toasts, QObject *parent = nullptr);

    QString agreementTitle() const;
    QString agreeLabel() const;
    QString cancelLabel() const;

    // Opens the terms of use (a message instead while they have no address) or the privacy
    // policy in the browser; a link that cannot be opened says so.
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();

private:
    void open(const QUrl &address);

    UrlLauncher *m_launcher;
    Toasts *m_toasts;
};
