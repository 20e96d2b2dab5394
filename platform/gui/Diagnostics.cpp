#include "platform/gui/Diagnostics.h"

#include <QLoggingCategory>

void QuietenDiagnostics() {
    // Rules set here yield to QT_LOGGING_CONF and QT_LOGGING_RULES.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
}
