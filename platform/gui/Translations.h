#pragma once
// Qt's own texts (standard buttons, dialogs, context menus) in simplified
// Chinese whatever the user's locale, as the rest of the program speaks it.

// Installs Qt's zh_CN catalogue into the application; false when it is not
// there (the buttons then stay in English). GUI thread, after the
// application object exists.
bool InstallQtTranslations();
