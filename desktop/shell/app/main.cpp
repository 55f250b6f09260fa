// lumra-desktop: the desktop app. Everything the user sees is the interface inside the one window.

#include <curl/curl.h>
#include <glib.h>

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
    // The name --help shows; the application names itself by its id once it opens the display.
    g_set_prgname(std::string(lumra::desktop::shell::config::kPackageName).c_str());
    // The display is opened once the command line has been read (see Application::run): --help, --version and
    // requests for a running Lumra need none.
    int status = EXIT_SUCCESS;
    {
        lumra::desktop::shell::Application app;
        status = app.run(argc, argv);
    }
    curl_global_cleanup();
    return status;
}
