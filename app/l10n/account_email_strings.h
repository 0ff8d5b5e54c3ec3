#pragma once

#include "l10n/nine_languages.h"

#include <QString>

// Texts about sign-in, linked accounts and account deletion, written out in nine languages and
// chosen by the current language at every read (English for the languages outside the nine).

QString passwordAlreadySetMessage();
QString privateRelayNotAllowedMessage();
QString emailTakenMessage();
QString googleEmailExistsMessage();
QString appleEmailExistsMessage();
QString passwordlessReauthGoogleMessage();
QString deleteAccountReauthMessage();
QString deleteAccountPasswordlessBody();

namespace CnStrings {
// Shown when a legal link has no address yet.
extern const CnText termsSoon;
// The agreement dialog before the first sign-in or guest entry: its title and two buttons.
extern const CnText agreementTitle;
extern const CnText agreementAgree;
extern const CnText agreementCancel;
}  // namespace CnStrings
