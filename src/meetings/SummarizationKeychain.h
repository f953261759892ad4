#pragma once

#include "app/LLMProvider.h"

#include <QString>

class UnifiedKeyStore;

// Stores a language-model key typed on the settings page, trimmed, under the
// provider's keychain item (shared with the provider's other features).
namespace SummarizationKeychain {

// False when nothing was stored: the local server needs no key, a blank key
// changes nothing, or the key store refused the write (logged).
bool saveAPIKey(const QString& key, LLMProvider provider);
// The same into a given key store.
bool saveAPIKey(const QString& key, LLMProvider provider, UnifiedKeyStore& store);

}  // namespace SummarizationKeychain
