#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

// The frame-wide settings of the root view that follow the current language: the window title,
// the locale handed to Qt (with Qt's own texts in that language), and the layout direction (right to left for Arabic, Persian and Urdu).
// The frame itself (PhraseApp.qml) is re-created by Root.qml whenever the language changes.
class PhraseApp : public QObject {
    Q_OBJECT
public:
    explicit PhraseApp(QWindow *window, QObject *parent = nullptr);

    // tr("栖词", "Quipstow") in the current language.
    static QString title();
    // Applies title, locale and direction for the current language.
    void apply();

private:
    QPointer<QWindow> m_window;
};
