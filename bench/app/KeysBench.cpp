// Cost of provider-key reads, which screens and the model state make
// synchronously on the main thread (eleven of them for the cloud-key refresh),
// against a real gnome-keyring in a private D-Bus session, and of sorting a
// failed language-model answer.
//
// The benchmark re-runs itself inside tests/support/run-with-services so that
// it never touches the keyring of the desktop it is started from.
#include "app/Keychain.h"
#include "app/LLMErrorClassifier.h"
#include "app/ProviderCredentialStore.h"
#include "support/RunWithServices.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

const CanonicalProvider kCloudSpeech[] = {
    CanonicalProvider::openai,  CanonicalProvider::deepgram,     CanonicalProvider::assemblyai,
    CanonicalProvider::elevenlabs, CanonicalProvider::groq,      CanonicalProvider::xai,
    CanonicalProvider::mistral, CanonicalProvider::cohere,       CanonicalProvider::speechmatics,
    CanonicalProvider::qwen,    CanonicalProvider::soniox};

void seedKeys()
{
    LiveUnifiedKeyStore store;
    for (const CanonicalProvider provider : kCloudSpeech) {
        if (provider != CanonicalProvider::qwen)  // one provider without a key: the not-found path
            store.save(QStringLiteral("bench-key-") + CanonicalProviders::rawValue(provider), provider);
    }
}

void BM_SecretServiceElevenKeyReads(benchmark::State& state)
{
    for (auto _ : state) {
        int found = 0;
        for (const CanonicalProvider provider : kCloudSpeech)
            found += ProviderCredentialStore::loadKey(provider).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SecretServiceElevenKeyReads)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SecretServiceSaveKey(benchmark::State& state)
{
    LiveUnifiedKeyStore store;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.save(QStringLiteral("rotated-%1").arg(++i), CanonicalProvider::groq));
}
BENCHMARK(BM_SecretServiceSaveKey)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ClassifyHttpFailure(benchmark::State& state)
{
    const std::optional<QString> body = QStringLiteral(
        R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})");
    for (auto _ : state) {
        const LLMError error = LLMErrorClassifier::classify(LLMProvider::openai, 429, body, QStringLiteral("gpt"));
        benchmark::DoNotOptimize(error.reason());
    }
}
BENCHMARK(BM_ClassifyHttpFailure);

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--keyring"}))
        return 1;
    QCoreApplication app(argc, argv);
    seedKeys();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bench_app_keys: peak RSS %ld KiB\n", usage.ru_maxrss);
    return 0;
}
