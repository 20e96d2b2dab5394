// The bundled "FG2CatchUrl.Netscape": AddUrl <address> <comment> <address>.
#include "components/ComponentCall.h"

int main(int argc, char** argv) {
    return RunDownloadComponent(ComponentKind::FlashGet, std::vector<std::string>(argv + 1, argv + argc));
}
