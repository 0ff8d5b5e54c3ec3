#pragma once

#include "account/google_models.h"
#include "screens/account/account_screen.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AccountTilesState;
class Dialogs;
class GoogleAuthClient;
class Navigator;
class QObject;
class RemoteSignInConfigService;
class SyncService;
class Toasts;
class UrlLauncher;

// Opens the account's pages (the sign-in page from Settings) with what they need.
struct AccountPages {
    SyncService *service = nullptr;
    Dialogs *dialogs = nullptr;
    Toasts *toasts = nullptr;
    UrlLauncher *launcher = nullptr;
    RemoteSignInConfigService *signInConfig = nullptr;
    GoogleAuthClient *googleClient = nullptr;
    GoogleAuthClient *appleClient = nullptr;

    // What a sign-in screen is made with (without its way to close).
    AccountScreenState::Deps screenDeps() const;
    // The sign-in page with a back arrow; it closes itself after a sign-in. Completes when the
    // page is gone.
    QCoro::Task<> openSignIn(Navigator *navigator) const;
    // The feedback page. Completes when the page is gone.
    QCoro::Task<> openFeedback(Navigator *navigator) const;
    // A fresh browser sign-in with "google" or "apple" under the waiting dialog (before an account
    // is deleted): the session, or none when the user gave up; a failure throws with its words.
    QCoro::Task<std::optional<GoogleSession>> browserProof(QString provider) const;
    // The account card's rows that link and unlink Google and Apple.
    AccountTilesState *makeTiles(QObject *parent) const;
};
