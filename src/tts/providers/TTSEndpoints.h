#pragma once

#include <QUrl>

// The hosts of the cloud voice services and the paths the providers call on
// them; tests point every host at a fake server on the loopback interface.
struct TTSEndpoints {
    QUrl cartesia{QStringLiteral("https://api.cartesia.ai")};
    QUrl deepgram{QStringLiteral("https://api.deepgram.com")};
    QUrl elevenLabs{QStringLiteral("https://api.elevenlabs.io")};
    QUrl groq{QStringLiteral("https://api.groq.com")};

    // Every host replaced by one base address.
    static TTSEndpoints allAt(const QUrl& base);

    QUrl cartesiaVoicesURL() const;
    QUrl cartesiaBytesURL() const;
    QUrl deepgramSpeakURL() const;
    QUrl elevenLabsV1URL() const;
    // The v2 list lives on the same host as the v1 root.
    QUrl elevenLabsV2VoicesURL() const;
    QUrl groqSpeechURL() const;
};
