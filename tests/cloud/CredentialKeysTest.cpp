// The live key source reads what the user saved in the desktop's secret
// store (a private gnome-keyring here).

#include "cloud/CloudTranscriptionService.h"

#include "app/ProviderCredentialStore.h"

#include <gtest/gtest.h>

// Keys saved in the live credential store under canonical provider names must be read back by
// `requireAPIKey` without a test context. Keys with spaces or newlines come back trimmed. Once
// Deepgram's key is removed, it throws `missingAPIKey`. Soniox, never saved here, throws too.
TEST(CloudCredentialKeys, TheLiveContextReadsTheSavedKeyOfEachProvider)
{
    struct Case {
        CloudTranscriptionProvider provider;
        CanonicalProvider stored;
        QString saved;
    };
    const Case cases[] = {
        {CloudTranscriptionProvider::deepgram, CanonicalProvider::deepgram, QStringLiteral("dg-secret\n")},
        {CloudTranscriptionProvider::assemblyAI, CanonicalProvider::assemblyai, QStringLiteral("aai-secret")},
        {CloudTranscriptionProvider::openAI, CanonicalProvider::openai, QStringLiteral(" sk-shared ")},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(ProviderCredentialStore::backend().save(c.saved, c.stored));
    for (const Case& c : cases)
        EXPECT_EQ(CloudTranscriptionService::requireAPIKey(c.provider), c.saved.trimmed());

    ASSERT_TRUE(ProviderCredentialStore::backend().remove(CanonicalProvider::deepgram));
    try {
        CloudTranscriptionService::requireAPIKey(CloudTranscriptionProvider::deepgram);
        ADD_FAILURE() << "a removed key is still found";
    } catch (const CloudTranscriptionError& error) {
        EXPECT_EQ(error, CloudTranscriptionError::missingAPIKey(QStringLiteral("Deepgram")));
    }
    EXPECT_THROW(CloudTranscriptionService::requireAPIKey(CloudTranscriptionProvider::soniox), CloudTranscriptionError);
}
