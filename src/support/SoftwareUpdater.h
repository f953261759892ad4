#pragma once

#include <QString>

class UpdateUserDriver;

// The software-update framework as the application drives it: started once at
// launch, switched to automatic checks and downloads, and asked for a check
// when the user wants one. What it shows the user goes through its driver.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // False, with a description in `error`, when the updater cannot run.
    virtual bool start(QString* error) = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    // Why automatic downloads cannot be switched on here; empty when they can.
    virtual QString whyAutomaticDownloadsAreUnavailable() const { return {}; }
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    // False in a build without an update feed: its package manager updates
    // it, and the controls say so instead of offering a check.
    virtual bool hasUpdateFeed() const { return true; }
};

// The updater of a build without an update feed: it never starts, so the
// launch logs why and goes on; a check the user asks for reports through the
// driver that this build cannot look for updates.
class UnavailableUpdater : public SoftwareUpdater {
public:
    // Without a driver a check shows nothing.
    explicit UnavailableUpdater(UpdateUserDriver* driver = nullptr)
        : m_driver(driver)
    {
    }
    bool start(QString* error) override;
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    QString whyAutomaticDownloadsAreUnavailable() const override;
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override;
    bool hasUpdateFeed() const override { return false; }

    // The user text of a build without an update feed, said once where the
    // update controls would be.
    static QString noFeedMessage();

private:
    UpdateUserDriver* m_driver;
};
