#pragma once

#include "support/SoftwareUpdater.h"

#include <QStringList>

// Stands in for the update framework, which does not exist on this desktop:
// starts or fails as told and records what the app asked of it.
class ScriptedUpdater : public SoftwareUpdater {
public:
    explicit ScriptedUpdater(QStringList* calls, bool starts = true)
        : m_calls(calls)
        , m_starts(starts)
    {
    }

    bool start(QString* error) override
    {
        *m_calls << "start";
        if (!m_starts)
            *error = QStringLiteral("feed unreachable");
        return m_starts;
    }
    void setAutomaticallyChecksForUpdates(bool on) override { *m_calls << QStringLiteral("checks=%1").arg(on); }
    void setAutomaticallyDownloadsUpdates(bool on) override { *m_calls << QStringLiteral("downloads=%1").arg(on); }
    bool automaticallyDownloadsUpdates() const override { return false; }
    bool canCheckForUpdates() const override { return m_starts; }
    void checkForUpdates() override { *m_calls << "check"; }

private:
    QStringList* m_calls;
    bool m_starts;
};
