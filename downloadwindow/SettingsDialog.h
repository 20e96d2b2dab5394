#pragma once
// "下载设置": the settings of downloads.ini in a dialog of its own.

#include "downloadengine/DownloadSettings.h"

class QWidget;

// Shows the dialog over `parent` with `settings` filled in; on 确定 writes
// the edited values into `settings` and answers true. GUI thread.
bool EditSettingsInDialog(QWidget* parent, DownloadSettings& settings);
