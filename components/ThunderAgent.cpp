// The bundled "ThunderAgent.Agent": AddTask <thunder link>, CommitTasks.
#include "components/ComponentCall.h"

int main(int argc, char** argv) {
    return RunDownloadComponent(ComponentKind::Thunder, std::vector<std::string>(argv + 1, argv + argc));
}
