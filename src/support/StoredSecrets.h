#pragma once

#include <QStringList>

// Every provider key held in the keychain, so diagnostic text can be cleared
// of them. Blocks on the keychain: call it off the main thread.
QStringList storedProviderKeys();
