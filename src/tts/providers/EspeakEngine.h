#pragma once

#include "tts/records/TTSVoice.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <span>

// The one eSpeak NG instance of the process. eSpeak keeps global state, so
// listing, speaking and rendering take turns on one worker thread; every call
// here posts its work there. Its futures may be waited on from any thread:
// waiting never runs the work on the waiting thread.
class EspeakEngine {
public:
    static constexpr int sampleRate = 22050;  // mono, signed 16-bit
    static constexpr int normalWordsPerMinute = 175;

    struct Word {
        int startUtf16 = 0;
        int endUtf16 = 0;
        int audioMilliseconds = 0;
    };
    // Receives audio and words as eSpeak produces them, on the worker.
    // Returns false to stop the synthesis.
    struct Sink {
        std::function<bool(std::span<const qint16> samples)> audio;
        std::function<bool(const Word& word)> word;
    };

    static EspeakEngine& shared();

    // The installed voices, variants and voices without their data left out.
    QFuture<QList<TTSVoice>> voices();
    // Speaks `text` (plain UTF-8, no markup) into the sink; resolves true when
    // eSpeak produced the whole text, false when the sink stopped it or eSpeak
    // failed. An unknown voice id speaks with the default voice.
    QFuture<bool> synthesize(QString text, QString voiceId, double speed, Sink sink);

    // 175 words a minute times the speed, within eSpeak's 80 to 450.
    static int wordsPerMinute(double speed);
    // The voice of a locale name such as "de_DE", else the American English voice.
    static TTSVoice defaultVoice(const QList<TTSVoice>& voices, const QString& localeName);
    static TTSVoice fallbackVoice();

private:
    EspeakEngine();
    bool initialise();
    void listOnce();
    // Runs `work` on the worker. The future comes from a promise rather than
    // from QtConcurrent, whose futures let a waiting thread take the queued
    // task and run it there, beside whatever the worker is running.
    template <typename T, typename Work>
    QFuture<T> post(Work work);

    QThreadPool m_worker;
    // On the worker only.
    bool m_initialised = false;
    bool m_listed = false;
    QList<TTSVoice> m_voices;
    QHash<QString, std::pair<QByteArray, QByteArray>> m_entries;  // identifier: eSpeak name, first language
};

// Maps eSpeak's character positions (code points counted from 1) to UTF-16
// offsets of the same text.
class CodePointIndex {
public:
    explicit CodePointIndex(const QString& text);
    // The UTF-16 offset of the code point at 0-based `codePoint`, clamped to the text.
    int utf16Offset(int codePoint) const;

private:
    QList<int> m_offsets;  // one per code point, then the text's length
};
