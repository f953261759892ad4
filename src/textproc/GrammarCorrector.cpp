/*
 * Cleans dictated text, then races a blocking grammar checker against a timer on a private thread
 * pool. correct starts two jobs sharing one Race: one settles it with the checker's output, the
 * other waits up to fallbackAfter and settles it with the cleaned text. The coroutine awaits the
 * Race's future, so the first settle wins. warmUp sends one throwaway checker call through the
 * same pool.
 */
#include "textproc/GrammarCorrector.h"

#include "base/WendleLog.h"
#include "textproc/TextUnits.h"
#include "textproc/grammar/grammar.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFutureInterface>
#include <QRegularExpression>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace GrammarCorrector {

namespace {

// Checker calls and their fallbacks run here, never on the caller's thread.
// Each correction holds at most two threads, and only while its call runs.
QThreadPool& workers()
{
    static QThreadPool pool;
    // Runs once, before any job is queued: 4 ideal threads give a cap of 8, and 8 give 16.
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(8, QThread::idealThreadCount() * 2));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// Whichever of the checker and the fallback settles first owns the result.
struct Race {
    std::mutex mutex;
    std::condition_variable settledSignal;
    bool settled = false;
    QFutureInterface<QString> result;

    // Only the first caller flips settled under the lock and reports; later callers return false
    // without touching the future. Notifying wakes the timer job early when the checker wins.
    bool settle(const QString& text)
    {
        {
            std::lock_guard lock(mutex);
            if (settled)
                return false;
            settled = true;
        }
        settledSignal.notify_all();
        result.reportResult(text);
        result.reportFinished();
        return true;
    }
};

QString elapsedText(const QElapsedTimer& clock)
{
    return QString::asprintf("%.0f", double(clock.nsecsElapsed()) / 1e6);
}

QString libraryName()
{
    return QString::fromLatin1(kLibraryName);
}

}  // namespace

QString removeFillersAndStutters(const QString& text)
{
    static const QList<QRegularExpression> fillers = [] {
        QList<QRegularExpression> patterns;
        // "uh huh" precedes "uh" so it goes whole instead of leaving "huh". A filler needs
        // whitespace or a text end on both sides and takes one comma or full stop with it: "Um,
        // so" becomes " so".
        for (const char* filler : {"uh huh", "um", "uh", "er", "ah"}) {
            patterns.append(QRegularExpression(
                QStringLiteral("(?:^|(?<=\\s))") + QString::fromLatin1(filler) + QStringLiteral("[,.]?(?=\\s|$)"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption));
        }
        return patterns;
    }();
    // One case-sensitive pass, so "the the the" becomes "the the".
    static const QRegularExpression stutter(QStringLiteral("\\b(\\w+)\\s+\\1\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"), QRegularExpression::UseUnicodePropertiesOption);

    QString cleaned = text;
    for (const QRegularExpression& filler : fillers)
        cleaned.replace(filler, QString());
    cleaned.replace(stutter, QStringLiteral("\\1"));
    cleaned.replace(spaces, QStringLiteral(" "));
    return cleaned.trimmed();
}

QString correctWithLibrary(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The checker reads a NUL-terminated string, which an embedded NUL would cut short, so such
    // text skips it.
    if (utf8.contains('\0'))
        return text;
    char* corrected = grammar_correct(utf8.constData());
    if (!corrected) {
        WendleLog::log(libraryName() + QStringLiteral(" returned NULL — using original text"));
        return text;
    }
    const QString result = QString::fromUtf8(corrected);
    grammar_free_string(corrected);
    return result;
}

QCoro::Task<QString> correct(QString text, bool enabled, Options options)
{
    if (!enabled || text.isEmpty())
        co_return text;
    const QString cleaned = removeFillersAndStutters(text);
    const Library library = options.library ? options.library : Library(correctWithLibrary);

    auto race = std::make_shared<Race>();
    // Started before the jobs, so the awaited future stays pending until a settle.
    race->result.reportStarted();
    const QFuture<QString> outcome = race->result.future();

    workers().start([race, cleaned, library] {
        QElapsedTimer clock;
        clock.start();
        const QString corrected = library(cleaned);
        WendleLog::log(QStringLiteral("%1 correction took %2ms for %3 chars")
                           .arg(libraryName(), elapsedText(clock))
                           .arg(TextUnits::graphemeCount(cleaned)));
        race->settle(corrected);
    });
    workers().start([race, cleaned, fallbackAfter = options.fallbackAfter] {
        std::unique_lock lock(race->mutex);
        // True when the checker settled within fallbackAfter, including before this job began
        // waiting.
        if (race->settledSignal.wait_for(lock, fallbackAfter, [&] { return race->settled; }))
            return;
        // settle locks the same non-recursive mutex. The losing checker job still holds its thread
        // until the checker returns.
        lock.unlock();
        race->settle(cleaned);
    });

    co_return co_await outcome;
}

void warmUp()
{
    workers().start([] {
        QElapsedTimer clock;
        clock.start();
        correctWithLibrary(QStringLiteral(" "));
        WendleLog::log(QStringLiteral("%1 warm-up completed in %2ms").arg(libraryName(), elapsedText(clock)));
    });
}

}  // namespace GrammarCorrector
