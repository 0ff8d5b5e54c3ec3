/*
 * Fills the service registry with the host's implementations, each under a string name and an
 * interface type, and marks other names as having none. The main window calls it while waking up,
 * before the App's entry runs, so the App is handed a registry that is already filled.
 */
#include "host/plugins.h"

#include "embedder/service_registry.h"
#include "host/main_host_window.h"
#include "host/services/host_credential_store.h"
#include "host/services/host_file_picker.h"
#include "host/services/host_image_compressor.h"
#include "host/services/host_platform_services.h"
#include "host/services/host_window_control.h"

void registerGeneratedPlugins(ServiceRegistry &registry, MainHostWindow *window)
{
    // Of the services created here, only the file picker and the window control are given the
    // window; the registry passed in at wake-up is a member of that same window.
    registry.registerService<FilePicker>(QStringLiteral("file_selector"), std::make_shared<HostFilePicker>(window));
    registry.registerService<ImageCompressor>(QStringLiteral("image_compress"),
                                              std::make_shared<HostImageCompressor>());
    registry.registerNothing(QStringLiteral("google_sign_in"));
    registry.registerNothing(QStringLiteral("in_app_review"));
    registry.registerService<Displays>(QStringLiteral("screen_retriever"), std::make_shared<HostDisplays>());
    registry.registerNothing(QStringLiteral("share_plus"));
    registry.registerNothing(QStringLiteral("sign_in_with_apple"));
    registry.registerService<UrlLauncher>(QStringLiteral("url_launcher"), std::make_shared<HostUrlLauncher>());
    registry.registerService<WindowControl>(QStringLiteral("window_manager"),
                                            std::make_shared<HostWindowControl>(window));
    registry.registerService<FileOpener>(QStringLiteral("open_file"), std::make_shared<HostFileOpener>());
    registry.registerService<CredentialStore>(QStringLiteral("secure_storage"),
                                              std::make_shared<HostCredentialStore>());
}
