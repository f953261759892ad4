#pragma once

#include <QString>

#include <functional>

class QQmlEngine;

// Shows a small window with a heading and a message, drawn by the app's own
// style; `shown` runs once its first frame is on screen. The window goes away
// when the user closes it.
void showNoticeWindow(QQmlEngine& engine, const QString& heading, const QString& message,
                      std::function<void()> shown);
