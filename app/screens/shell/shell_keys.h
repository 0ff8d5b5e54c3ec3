#pragma once

#include <QObject>
#include <QPointer>

class MainShellState;
class Navigator;
class PhrasesTabState;

// What the window's keyboard shortcuts do. The view binds the keys (Ctrl+1…5, Ctrl+F, Ctrl+N,
// Escape) and calls these; each says whether it acted. A shortcut never reaches a dialog, sheet
// or menu: those take their keys themselves (Escape closes them).
//
// The tab keys, the search key and the new-phrase key act only while the tabs are in view (the
// sign-in gate is open and no page or dialog covers them); Escape closes the page on top.
class ShellKeys : public QObject {
    Q_OBJECT
public:
    struct Deps {
        MainShellState *shell = nullptr;
        Navigator *navigator = nullptr;
        PhrasesTabState *phrases = nullptr;  // where a new phrase is written
    };

    explicit ShellKeys(Deps deps, QObject *parent = nullptr);

    // Ctrl+1…5: the tab at that place (0-based) of the bottom bar, which follows the stored icon
    // order.
    Q_INVOKABLE bool selectTabAt(int position);
    // Ctrl+F: asks the shown tab to put the keyboard in its search field (the shell's
    // searchRequested).
    Q_INVOKABLE bool focusSearch();
    // Ctrl+N: the editor for a new phrase in the Phrases tab's selected group.
    Q_INVOKABLE bool newPhrase();
    // Escape: closes the page on top of the tabs (the phrase editor, the image viewer), as its back
    // control does.
    Q_INVOKABLE bool back();

    // Tabs with a search field: Phrases, Images, Cloud Space.
    static bool hasSearch(int tabId);

private:
    // The tabs are shown with nothing above them.
    bool tabsInView() const;

    QPointer<MainShellState> m_shell;
    QPointer<Navigator> m_navigator;
    QPointer<PhrasesTabState> m_phrases;
};
