// lumra-desktop: the desktop app. Everything the user sees is the interface inside the one window.

#include <curl/curl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/application.h"
#include "app/build_config.h"

int main(int argc, char** argv) {
    // The updater's transfers run on worker threads; libcurl must be set up before any starts.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::cerr << "error while running Lumra desktop: cannot start the network library" << std::endl;
        return EXIT_FAILURE;
    }
    // The window's class and instance name are the app id, so desktops match it to com.lumra.desktop.desktop
    // (its StartupWMClass), whichever of the two they compare.
    const std::string appId(lumra::desktop::shell::config::kAppId);
    g_set_prgname(appId.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "error while running Lumra desktop: cannot open the display" << std::endl;
        return EXIT_FAILURE;
    }
    // After the set-up, which would put back its own default (the name with a capital first letter).
    gdk_set_program_class(appId.c_str());
    int status = EXIT_SUCCESS;
    {
        lumra::desktop::shell::Application app;
        status = app.run(argc, argv);
    }
    curl_global_cleanup();
    return status;
}
