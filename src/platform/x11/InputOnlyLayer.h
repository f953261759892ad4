#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace x11 {

// A window that covers part of the screen, draws nothing and takes the
// pointer's presses, motion and releases there (an X InputOnly window on a
// connection of its own). The desktop under it stays live and visible.
// Positions are root-window pixels; modifier bits are x11::Modifier.
class InputOnlyLayer : public QObject {
    Q_OBJECT
public:
    explicit InputOnlyLayer(const QString& name, QObject* parent = nullptr);
    ~InputOnlyLayer() override;

    bool isAvailable() const;
    // Puts the layer over `area`, above every window there, and waits until
    // the server has done it: a window raised afterwards stacks above it.
    void map(const QRect& area);
    void unmap();
    bool isMapped() const { return mapped_; }
    std::uint64_t windowId() const;

signals:
    void pressed(int button, QPoint position, unsigned modifiers);
    void moved(QPoint position);
    void released(int button, QPoint position, unsigned modifiers);

private:
    void processPendingEvents();

    struct Connection;
    std::unique_ptr<Connection> x_;
    QSocketNotifier* notifier_ = nullptr;
    bool mapped_ = false;
};

}  // namespace x11
