#pragma once
// Lets a free handler watch a widget's events without a subclass: the hook
// sees each event before the target and returns true to swallow it.

#include <QObject>

#include <functional>

void InstallEventHook(QObject* target, std::function<bool(QEvent*)> hook);
