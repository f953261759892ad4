#pragma once

#include "ui/onboarding/CommandPaletteModel.h"

#include <QObject>

class QQmlContext;

// What the palette's views reach from QML as "CommandPalette": a fresh model
// for each opening of the sheet, and opening it from a shortcut or the pill.
class CommandPaletteViews : public QObject {
    Q_OBJECT
public:
    CommandPaletteViews(AppState& appState, CommandPaletteModel::AnalyticsCapture analytics,
                        QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // Owned by the QML engine once handed over.
    Q_INVOKABLE QObject* createModel(QObject* view);
    // `source` is "shortcut" or "sidebar_pill".
    Q_INVOKABLE void open(const QString& source);

private:
    QPointer<AppState> m_appState;
    CommandPaletteModel::AnalyticsCapture m_analytics;
};
