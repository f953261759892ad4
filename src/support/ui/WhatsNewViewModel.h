#pragma once

#include "support/WhatsNew.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <functional>

// The "What's New" sheet: its header, one page per feature, the page shown,
// and what "Continue" and a video card do.
class WhatsNewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool showsIndicators READ showsIndicators CONSTANT)
public:
    struct Actions {
        std::function<void()> onDismiss;
        std::function<void(const QUrl&)> openUrl;
    };
    WhatsNewViewModel(WhatsNewRelease release, Actions actions, QObject* parent = nullptr);

    QString versionLine() const;
    // Each: symbol, title, description, mediaKind ("none", "video", "image",
    // "youtube"), mediaUrl (resource or thumbnail), videoId.
    QVariantList features() const;
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    bool showsIndicators() const { return m_release.features.size() >= 2; }

    Q_INVOKABLE void continuePressed();
    // Opens the video in the browser; nothing without an id.
    Q_INVOKABLE void openVideo(const QString& urlOrId);

signals:
    void currentIndexChanged();

private:
    WhatsNewRelease m_release;
    Actions m_actions;
    int m_currentIndex = 0;
};
