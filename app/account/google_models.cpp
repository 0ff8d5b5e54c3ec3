/*
 * Maps a flow's intent to its text name and back; reading is case-sensitive, and an unknown name
 * such as "Login" gives nullopt.
 */
#include "account/google_models.h"

QString googleAuthIntentName(GoogleAuthIntent intent)
{
    return intent == GoogleAuthIntent::link ? QStringLiteral("link") : QStringLiteral("login");
}

std::optional<GoogleAuthIntent> googleAuthIntentFromName(const QString &name)
{
    if (name == QLatin1String("login"))
        return GoogleAuthIntent::login;
    if (name == QLatin1String("link"))
        return GoogleAuthIntent::link;
    return std::nullopt;
}
