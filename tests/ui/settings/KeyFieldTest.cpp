// The key fields of the CLOUD SPEECH and SUMMARIZATION cards over a scripted
// key store: the stored key is read off the user interface thread, and what
// the user types while a slow read is on its way stays in the field and in
// the store.
#include "ScriptedKeyStore.h"
#include "SettingsFixture.h"
#include "ui/settings/CloudSpeechSettingsModel.h"
#include "ui/settings/KeyField.h"
#include "ui/settings/SummarizationSettingsModel.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <memory>

namespace {

using wendle::test::waitUntil;

class KeyFields : public SettingsFixture {
protected:
    KeyFields()
    {
        makeState();
        services.keys = &keys;
        keys.keys.insert(CanonicalProvider::openai, " sk-stored ");
    }

    // The card shows the stored key, read on a worker only.
    template <typename Card>
    void showsTheStoredKeyReadOffTheInterfaceThread()
    {
        Card card(*state, services);
        ASSERT_TRUE(keyRead(card));
        EXPECT_EQ(card.apiKey(), "sk-stored");
        const QMutexLocker lock(&keys.readsLock);
        ASSERT_FALSE(keys.readThreads.isEmpty());
        for (QThread* thread : keys.readThreads)
            EXPECT_NE(thread, QCoreApplication::instance()->thread());
    }

    // Typing while the keyring is slow to answer: the late answer changes nothing.
    template <typename Card>
    void aLateReadDoesNotOverwriteTyping()
    {
        QSemaphore answer;
        keys.beforeRead = [&answer] { answer.tryAcquire(1, 30000); };
        {
            Card card(*state, services);
            EXPECT_TRUE(card.isReadingKey());
            EXPECT_TRUE(card.apiKey().isEmpty());
            card.editKey("sk-typed");
            EXPECT_FALSE(card.isReadingKey());
            answer.release();
            ASSERT_TRUE(waitUntil([&] {
                const QMutexLocker lock(&keys.readsLock);
                return keys.readThreads.size() == 1;
            }));
            // The answer's continuation would run on this thread's next turns.
            KeyField::waitForKeyringCalls();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(card.apiKey(), "sk-typed");
        }
        KeyField::waitForKeyringCalls();
        EXPECT_EQ(keys.keys.value(CanonicalProvider::openai), "sk-typed");
    }

    ScriptedKeyStore keys;
    SettingsServices services;
};

TEST_F(KeyFields, CloudSpeechReadsTheStoredKeyOffTheInterfaceThread)
{
    showsTheStoredKeyReadOffTheInterfaceThread<CloudSpeechSettingsModel>();
}

TEST_F(KeyFields, SummarizationReadsTheStoredKeyOffTheInterfaceThread)
{
    showsTheStoredKeyReadOffTheInterfaceThread<SummarizationSettingsModel>();
}

TEST_F(KeyFields, CloudSpeechKeepsWhatWasTypedDuringASlowRead)
{
    aLateReadDoesNotOverwriteTyping<CloudSpeechSettingsModel>();
}

TEST_F(KeyFields, SummarizationKeepsWhatWasTypedDuringASlowRead)
{
    aLateReadDoesNotOverwriteTyping<SummarizationSettingsModel>();
}

// A card closed just as its field's read finishes on a worker: the answer
// must find the field gone and leave it alone (it was posted to the freed
// field and crashed the process). Each round lets the read go a little
// earlier before the field is destroyed, so the rounds sweep across the
// moment the worker hands its answer over.
TEST_F(KeyFields, AFieldClosedAsItsReadFinishesIsLeftAlone)
{
    constexpr int rounds = 3000;
    QSemaphore answer;
    keys.beforeRead = [&answer] { answer.acquire(); };
    for (int round = 0; round < rounds; ++round) {
        auto field = std::make_unique<KeyField>();
        field->read(&keys, CanonicalProvider::openai);
        answer.release();
        for (int spin = 0; spin < (round % 100) * 100; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);  // a spin the compiler keeps
        field.reset();
    }
    KeyField::waitForKeyringCalls();
    QCoreApplication::processEvents();
    {
        const QMutexLocker lock(&keys.readsLock);
        EXPECT_EQ(keys.readThreads.size(), rounds);
    }

    // A field that stays open still gets its key.
    KeyField open;
    open.read(&keys, CanonicalProvider::openai);
    answer.release();
    ASSERT_TRUE(waitUntil([&] { return !open.isReading(); }));
    EXPECT_EQ(open.text(), "sk-stored");
}

}  // namespace
