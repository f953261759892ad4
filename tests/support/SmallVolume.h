#pragma once

#include <QString>

// A small tmpfs of its own mounted at a folder, to run the app's storage out
// of space. The mount lives in a private mount namespace of the calling
// thread (the test's main thread), so only this test and the programs it
// starts see it, and it goes away with the test however the test ends. Needs
// root, as the tests run.
class SmallVolume {
public:
    SmallVolume(const QString& folder, qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    // Empty once mounted; else why not.
    const QString& error() const { return m_error; }
    // Takes up every byte still free with a filler file.
    bool fill();
    // Gives the filler's room back.
    void makeRoom();
    qint64 freeBytes() const;

private:
    QString m_folder;
    QString m_filler;
    QString m_error;
};
