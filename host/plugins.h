#pragma once

class MainHostWindow;
class ServiceRegistry;

// Registers the platform services the App uses, in this order: file dialogs, image compressor,
// Google sign-in, in-app review, display query, share sheet, Sign in with Apple, URL launcher,
// window management; then the file opener and the credential store. Services that have no
// counterpart on Linux (sign-in plug-ins, review) and the share sheet (the App brings its own
// chooser) are recorded as skipped.
void registerGeneratedPlugins(ServiceRegistry &registry, MainHostWindow *window);
