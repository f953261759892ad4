// Vocabulary biasing of Parakeet dictation towards the personal dictionary.
#include "base/WendleLog.h"
#include "models/ModelManager.h"
#include "models/VocabularyRescoring.h"

namespace {

// Passed to makeKeywordSpotter as the blank token id for every spotter built here.
constexpr int kBlankTokenId = 1024;

}  // namespace

bool ModelManager::isVocabularyBiasingActive() const
{
    // True only when all three parts are stored; buildAndApplyRescorer stores them together, and
    // teardown clears them together.
    return m_keywordSpotter && m_vocabularyRescorer && m_vocabularyContext;
}

void ModelManager::tearDownVocabularyBiasing()
{
    ++m_biasingGeneration;  // supersedes any set-up or rebuild still running
    // With the CTC models cleared, the next reconfigure runs a full set-up and loads them again.
    m_ctcModels.reset();
    m_keywordSpotter.reset();
    m_vocabularyRescorer.reset();
    m_vocabularyContext.reset();
}

QCoro::Task<void> ModelManager::setupVocabularyBiasing(PersonalDictionary dictionary)
{
    // Biasing applies only while a Parakeet recogniser is loaded; otherwise nothing happens.
    if (!m_parakeetRecogniser)
        co_return;
    if (dictionary.entries.isEmpty()) {
        WendleLog::log(QStringLiteral("Personal dictionary empty — skipping vocabulary biasing setup"));
        co_return;
    }
    // Taking a new generation makes any older set-up or rebuild still waiting find itself
    // superseded.
    co_await runBiasingSetup(std::move(dictionary), ++m_biasingGeneration);
}

QCoro::Task<void> ModelManager::runBiasingSetup(PersonalDictionary dictionary, int generation)
{
    QPointer<ModelManager> self(this);
    // Checked after each wait: a destroyed manager or a newer generation ends this run without
    // storing anything.
    const auto superseded = [&] { return !self || generation != m_biasingGeneration; };
    try {
        std::shared_ptr<CtcModels> models = co_await m_deps.toolkit->loadCtcModels();
        if (superseded())
            co_return;
        // An unload during the CTC load stops the set-up before any CTC models are kept.
        if (!m_parakeetRecogniser) {
            WendleLog::log(QStringLiteral("Parakeet model unloaded during CTC download — aborting"));
            co_return;
        }
        m_ctcModels = models;
        co_await buildAndApplyRescorer(models, std::move(dictionary));
        if (superseded())
            co_return;
        WendleLog::log(QStringLiteral("Vocabulary biasing configured with %1 terms")
                           .arg(m_vocabularyContext ? m_vocabularyContext->terms.size() : 0));
    } catch (const std::exception& e) {
        if (superseded())
            co_return;
        WendleLog::log(QStringLiteral("Warning: vocabulary biasing setup failed, falling back to unbiased path: ") +
                       QString::fromStdString(e.what()));
        // Teardown on failure clears any partial state and bumps the generation again.
        tearDownVocabularyBiasing();
    }
}

QCoro::Task<void> ModelManager::reconfigureVocabularyBiasing(PersonalDictionary dictionary)
{
    if (!m_parakeetRecogniser)
        co_return;
    if (dictionary.entries.isEmpty()) {
        // An empty dictionary disables biasing only if a rescorer was built; otherwise there is
        // nothing to clear.
        if (m_vocabularyRescorer) {
            tearDownVocabularyBiasing();
            WendleLog::log(QStringLiteral("Vocabulary biasing disabled (dictionary empty)"));
        }
        co_return;
    }
    const int generation = ++m_biasingGeneration;
    // With no CTC models cached, a full set-up runs under the generation just taken.
    if (!m_ctcModels) {
        co_await runBiasingSetup(std::move(dictionary), generation);
        co_return;
    }
    QPointer<ModelManager> self(this);
    const auto superseded = [&] { return !self || generation != m_biasingGeneration; };
    try {
        co_await buildAndApplyRescorer(m_ctcModels, std::move(dictionary));
        if (superseded())
            co_return;
        WendleLog::log(QStringLiteral("Vocabulary biasing reconfigured with %1 terms")
                           .arg(m_vocabularyContext ? m_vocabularyContext->terms.size() : 0));
    } catch (const std::exception& e) {
        if (superseded())
            co_return;
        WendleLog::log(QStringLiteral("Warning: vocabulary biasing reconfiguration failed: ") +
                       QString::fromStdString(e.what()));
        tearDownVocabularyBiasing();
    }
}

QCoro::Task<void> ModelManager::buildAndApplyRescorer(std::shared_ptr<CtcModels> models, PersonalDictionary dictionary)
{
    QPointer<ModelManager> self(this);
    // Only the newest set-up or rebuild stores what it built.
    const int generation = m_biasingGeneration;
    const std::shared_ptr<CtcTokenizer> tokenizer = co_await m_deps.toolkit->loadCtcTokenizer();
    if (!self)
        co_return;
    if (!m_parakeetRecogniser) {
        WendleLog::log(QStringLiteral("Parakeet model unloaded during CTC setup — aborting"));
        co_return;
    }
    // Returns none when no dictionary entry tokenizes; the current biasing state is then left as
    // it was.
    std::optional<VocabularyContext> context = buildVocabularyContext(dictionary, *tokenizer);
    if (!context) {
        WendleLog::log(QStringLiteral("No tokenizable dictionary entries — skipping vocabulary biasing"));
        co_return;
    }
    std::shared_ptr<KeywordSpotter> spotter = m_deps.toolkit->makeKeywordSpotter(models, kBlankTokenId);
    std::shared_ptr<VocabularyRescorer> rescorer = co_await m_deps.toolkit->makeRescorer(spotter, *context);
    if (!self)
        co_return;
    if (!m_parakeetRecogniser) {
        WendleLog::log(QStringLiteral("Parakeet model unloaded during CTC setup — aborting"));
        co_return;
    }
    // A set-up, rebuild or teardown that started during either wait has bumped the generation, so
    // this build is discarded.
    if (generation != m_biasingGeneration)
        co_return;
    // The three are stored together and only after every check, so readers see all three parts
    // from one build.
    m_vocabularyContext = std::move(context);
    m_keywordSpotter = std::move(spotter);
    m_vocabularyRescorer = std::move(rescorer);
}
