// elevo: run as root by the Pelloran server, either to reinstall MacFUSE from
// a package (one argument) or to verify and install an update image (two). It
// writes nothing of its own and ends with status 0, except when no child
// process can be created or no copy of the image can be staged.
#include "autoupdate.h"
#include "install_macfuse.h"

int main(int argc, char** argv) {
    try {
        if (argc == 2) {
            installMacFuse(argv[1]);
        } else if (argc == 3) {
            return autoupdate(argv[1], argv[2]);
        }
    } catch (...) {
        // Out of memory; there is nobody to tell.
    }
    return 0;
}
