#pragma once
// In normal use the program writes nothing to its terminal: Qt's debug, info
// and warning messages are dropped; critical and fatal ones still go to
// standard error. QT_LOGGING_RULES (e.g. "*.warning=true") turns any of them
// back on, as for every Qt program.

// Call first in main, before the application object.
void QuietenDiagnostics();
