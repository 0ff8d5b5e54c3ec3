#pragma once

#include "embedder/services/displays.h"
#include "embedder/services/file_opener.h"
#include "embedder/services/url_launcher.h"

// The screens Qt knows, with their available areas (panels left out, as the window manager says).
class HostDisplays final : public Displays {
public:
    QCoro::Task<QList<DisplayInfo>> allDisplays() override;
};

// Opens addresses with the desktop's default application.
class HostUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url) override;
};

// Opens a local file with the desktop's default application for its type (xdg-open). Reports
// noAppToOpen when the desktop has no program for it, and for launchers and executables, which
// it never hands on.
class HostFileOpener final : public FileOpener {
public:
    QCoro::Task<OpenFileResult> open(QString path) override;

    // How long xdg-open may take to fail; still running after that, it has started a program.
    // Generous: nothing waits on it but the message for a failure, and a busy machine can take
    // seconds to run xdg-open's helpers.
    static constexpr int kOpenGraceMs = 30000;
};
