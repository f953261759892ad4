#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QQuickView;

// The small pill that says why dictation cannot start. It floats near the
// bottom of the screen over the app in front without taking the focus, and
// hides itself after 2.5 s; a newer message replaces it and restarts the time.
// Where windows cannot be placed (no screen, or a Wayland session) a desktop
// notification says the same.
class ModelNotReadyToast : public QObject {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString& message)>;

    explicit ModelNotReadyToast(Notify notify = {},
                                std::chrono::milliseconds visibleFor = std::chrono::milliseconds(2500),
                                QObject* parent = nullptr);
    ~ModelNotReadyToast() override;

    void showToast(const QString& message, const QColor& accentColor);
    void hideToast();

    bool isShown() const;
    QString message() const { return m_message; }
    QSize panelSize() const;
    QPoint panelPosition() const;

    // Fitting width held between 200 and 400, height at least 40.
    static QSize panelSizeFor(const QSizeF& fitting);

private:
    bool canPlaceWindows() const;
    void ensureView();

    Notify m_notify;
    QString m_message;
    QTimer m_dismiss;
    std::unique_ptr<QQuickView> m_view;
};
