/*
 * Runs optional text formatting through a pluggable provider and returns the input unchanged
 * whenever any step fails. format checks the enabled callback, the provider's availability and the
 * language before calling the provider. callWithTimeout starts the provider in a detached
 * runProvider and races it against a single-shot timer through ProviderRace, which keeps whichever
 * outcome comes first. A result must still pass driftRejection before it replaces the input. After
 * the opening guard, the telemetry sink gets invoked and then exactly one of skipped, failed,
 * rejected or completed.
 */
#include "textproc/FormattingService.h"

#include "textproc/TextUnits.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

#include <variant>

QString formattingKindText(FormattingKind kind)
{
    return kind == FormattingKind::live ? QStringLiteral("live") : QStringLiteral("note");
}

namespace {

// Marks the outcome in which the timer settled the race before the provider did.
struct TimedOut {};

// One provider call raced against its time-out; whichever settles first wins.
class ProviderRace : public QObject {
    Q_OBJECT
public:
    using Outcome = std::variant<QString, std::exception_ptr, TimedOut>;

    // Only the first outcome is kept; later calls return false, so the timer sets the cancellation
    // flag only when it actually won.
    bool settle(Outcome outcome)
    {
        if (m_settled)
            return false;
        m_settled = true;
        m_outcome = std::move(outcome);
        // Queued: the waiter then resumes from the event loop and may destroy
        // the race and its timer, which it must not do inside their signals.
        QMetaObject::invokeMethod(this, &ProviderRace::settled, Qt::QueuedConnection);
        return true;
    }
    bool isSettled() const { return m_settled; }
    const Outcome& outcome() const { return m_outcome; }

signals:
    void settled();

private:
    bool m_settled = false;
    Outcome m_outcome;
};

// Detached: runs the provider call to its end and offers the outcome to the
// race, which drops it when the time-out already won.
QCoro::Task<> runProvider(std::shared_ptr<FormattingProvider> provider, QString text,
                          std::optional<QString> language, FormattingCancellation cancellation,
                          QPointer<ProviderRace> race)
{
    // Starts as an empty QString and is replaced by the provider's result or by the exception it
    // threw.
    ProviderRace::Outcome outcome;
    try {
        outcome = co_await provider->format(std::move(text), std::move(language), cancellation);
    } catch (...) {
        outcome = std::current_exception();
    }
    // The race lives in callWithTimeout's frame; once that coroutine returns, the guarded pointer
    // reads null and a late outcome is dropped.
    if (race)
        race->settle(std::move(outcome));
}

QCoro::Task<ProviderRace::Outcome> callWithTimeout(std::shared_ptr<FormattingProvider> provider, QString text,
                                                   std::optional<QString> language,
                                                   std::chrono::milliseconds timeout,
                                                   FormattingCancellation cancellation)
{
    // The race and the timer both belong to this coroutine and are destroyed when it returns,
    // which also stops the timer.
    auto race = std::make_unique<ProviderRace>();
    QTimer timer;
    timer.setSingleShot(true);
    // Passing the race as context disconnects the lambda when the race is destroyed.
    QObject::connect(&timer, &QTimer::timeout, race.get(), [raw = race.get(), cancellation] {
        if (raw->settle(TimedOut{}))
            cancellation->store(true);
    });
    timer.start(timeout);
    // Not awaited: it runs synchronously until the provider first suspends, so a provider that
    // finishes without suspending has already settled the race when the next line runs.
    runProvider(provider, std::move(text), std::move(language), cancellation, race.get());
    if (!race->isSettled())
        co_await qCoro(race.get(), &ProviderRace::settled);
    // The outcome is copied out before the race is destroyed with the frame.
    co_return race->outcome();
}

QCoro::Task<> runPrewarm(QPointer<FormattingService> service, std::shared_ptr<FormattingProvider> provider,
                         FormattingCancellation cancellation, std::chrono::milliseconds timeout)
{
    if (!service || !provider || !provider->isAvailable() || cancellation->load())
        co_return;
    // The result is discarded; the destructor or a newer prewarm can cut the call short through
    // the flag.
    co_await callWithTimeout(provider, QStringLiteral("Warm up."), QStringLiteral("en"), timeout, cancellation);
}

qint64 elapsedMs(const QElapsedTimer& clock)
{
    return clock.elapsed();
}

std::unique_ptr<FormattingService>& sharedSlot()
{
    // Owns the instance that shared returns; setShared replaces it, destroying the previous one.
    static std::unique_ptr<FormattingService> instance;
    return instance;
}

}  // namespace

FormattingService::FormattingService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // An empty callback becomes always-false, so format can call it without a check and the
    // service stays disabled.
    if (!m_options.isEnabled)
        m_options.isEnabled = [] { return false; };
}

FormattingService::~FormattingService()
{
    // Tells a running prewarm to stop; the prewarm coroutine holds its own provider and flag, so
    // it can outlive the service.
    if (m_prewarmCancellation)
        m_prewarmCancellation->store(true);
}

FormattingService& FormattingService::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<FormattingService>();
    return *slot;
}

void FormattingService::setShared(std::unique_ptr<FormattingService> service)
{
    sharedSlot() = std::move(service);
}

QCoro::Task<QString> FormattingService::format(QString text, std::optional<QString> language, FormattingKind kind)
{
    // Disabled, blank or providerless calls return the text at once and report nothing to
    // telemetry.
    if (!m_options.isEnabled() || text.trimmed().isEmpty() || !m_options.provider)
        co_return text;

    // Keep what the call needs: the service may be replaced while it waits.
    const std::shared_ptr<FormattingProvider> provider = m_options.provider;
    const std::shared_ptr<FormattingTelemetrySink> sink = m_options.telemetry;
    const std::chrono::milliseconds timeout = kind == FormattingKind::live ? m_options.liveTimeout
                                                                           : m_options.noteTimeout;
    const qsizetype inputLen = TextUnits::graphemeCount(text);
    QElapsedTimer clock;
    clock.start();

    if (sink)
        sink->invoked(formattingKindText(kind), language, provider->id(), inputLen);
    if (!provider->isAvailable()) {
        if (sink)
            sink->skipped(QStringLiteral("unavailable"), elapsedMs(clock));
        co_return text;
    }
    const auto supported = provider->supportedLanguages();
    // The call goes ahead when the language is absent or the provider lists no supported set.
    if (language && supported && !supported->contains(*language)) {
        if (sink)
            sink->skipped(QStringLiteral("language"), elapsedMs(clock));
        co_return text;
    }

    const ProviderRace::Outcome outcome = co_await callWithTimeout(provider, text, language, timeout,
                                                                   std::make_shared<std::atomic_bool>(false));
    if (std::holds_alternative<TimedOut>(outcome)) {
        if (sink)
            sink->failed(QStringLiteral("timeout"), elapsedMs(clock), inputLen);
        co_return text;
    }
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        QString kindOfFailure = QStringLiteral("throw");
        try {
            std::rethrow_exception(*error);
        } catch (const FormattingCancelled&) {
            kindOfFailure = QStringLiteral("cancelled");
        } catch (...) {
        }
        if (sink)
            sink->failed(kindOfFailure, elapsedMs(clock), inputLen);
        co_return text;
    }

    const QString output = std::get<QString>(outcome);
    const qsizetype outputLen = TextUnits::graphemeCount(output);
    // Even a completed result is dropped in favour of the input when it drifts too far.
    if (const auto reason = driftRejection(text, output)) {
        if (sink)
            sink->rejected(*reason, elapsedMs(clock), inputLen, outputLen);
        co_return text;
    }
    if (sink)
        sink->completed(elapsedMs(clock), inputLen, outputLen, output != text);
    co_return output;
}

void FormattingService::prewarm()
{
    // Only the newest prewarm keeps a live flag; the previous one is told to stop.
    if (m_prewarmCancellation)
        m_prewarmCancellation->store(true);
    m_prewarmCancellation = std::make_shared<std::atomic_bool>(false);
    runPrewarm(this, m_options.provider, m_prewarmCancellation, m_options.prewarmTimeout);
}

QSet<QString> FormattingService::contentTokens(const QString& text)
{
    // Apostrophes are removed, so "don't" and "dont" give the same token.
    QString lower = text.toLower();
    lower.remove(QChar(u'\'')).remove(QChar(u'\u2019'));
    QSet<QString> tokens;
    QString piece;
    const auto flush = [&] {
        if (TextUnits::graphemeCount(piece) >= 3)
            tokens.insert(piece);
        piece.clear();
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t code = lower.at(i).unicode();
        qsizetype width = 1;
        if (lower.at(i).isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            width = 2;
        }
        // Code points are classified whole, with surrogate pairs joined first; letters, numbers
        // and marks build a piece, and anything else ends it. Example: "It's a co-op, OK?" gives
        // the pieces its, a, co, op and ok, of which only "its" reaches 3 graphemes.
        if (QChar::isLetterOrNumber(code) || QChar::isMark(code))
            piece.append(lower.mid(i, width));
        else
            flush();
        i += width - 1;
    }
    flush();
    return tokens;
}

double FormattingService::contentPreservationRatio(const QString& input, const QString& output)
{
    const QSet<QString> in = contentTokens(input);
    if (in.isEmpty())
        return 1.0;
    const QSet<QString> out = contentTokens(output);
    const auto kept = std::count_if(in.cbegin(), in.cend(), [&](const QString& t) { return out.contains(t); });
    // Example: input tokens {meet, tomorrow, noon}, with only meet and noon in the output, give
    // 2/3.
    return double(kept) / double(in.size());
}

double FormattingService::contentCoverageRatio(const QString& input, const QString& output)
{
    const QSet<QString> out = contentTokens(output);
    if (out.isEmpty())
        return 1.0;
    const QSet<QString> in = contentTokens(input);
    const auto known = std::count_if(out.cbegin(), out.cend(), [&](const QString& t) { return in.contains(t); });
    // driftRejection rejects any value below 1.0, so a single new output token of 3 or more
    // graphemes is enough to reject.
    return double(known) / double(out.size());
}

double FormattingService::uppercaseRatio(const QString& text)
{
    qsizetype letters = 0;
    qsizetype upper = 0;
    for (const char32_t code : text.toUcs4()) {
        if (!QChar::isLetter(code))
            continue;
        ++letters;
        if (QChar::isUpper(code))
            ++upper;
    }
    // Texts with fewer than 8 letters count as 0, so short output never trips the case check.
    return letters < 8 ? 0.0 : double(upper) / double(letters);
}

std::optional<QString> FormattingService::driftRejection(const QString& input, const QString& output)
{
    // The checks run in this order, and the first one that fails names the reason.
    if (contentPreservationRatio(input, output) < 0.5)
        return QStringLiteral("content_drift");
    if (contentCoverageRatio(input, output) < 1.0)
        return QStringLiteral("content_addition");
    const qsizetype inputLen = TextUnits::graphemeCount(input);
    // Length is compared only from 12 input graphemes up: with 20 in, 37 out gives 1.85 and is
    // rejected, while 10 out gives 0.5 and passes.
    if (inputLen >= 12) {
        const double ratio = double(TextUnits::graphemeCount(output)) / double(inputLen);
        if (ratio > 1.8 || ratio < 0.5)
            return QStringLiteral("length_drift");
    }
    const double outputUpper = uppercaseRatio(output);
    // The output must be over 40% upper case and at least 20 points above the input: 0.1 in and
    // 0.5 out is rejected.
    if (outputUpper > 0.4 && outputUpper - uppercaseRatio(input) > 0.2)
        return QStringLiteral("case_drift");
    return std::nullopt;
}

#include "FormattingService.moc"
