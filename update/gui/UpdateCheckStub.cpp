// Placeholder until the update check's GUI side lands; delete this file then.
#include "update/gui/UpdateCheck.h"

void CheckForUpdate() {}
