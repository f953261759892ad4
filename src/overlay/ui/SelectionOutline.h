#pragma once

#include <QImage>
#include <QRasterWindow>

// The dragged rectangle on screen: a window shaped to the dashed outline and
// its corner dots alone, drawn just outside the selection, so the desktop
// stays visible around and inside it and the selected pixels never include
// the outline. It never takes input or focus.
class SelectionOutline final : public QRasterWindow {
    Q_OBJECT
public:
    SelectionOutline();

    // Shows the outline around `selection` (global coordinates).
    void showAround(const QRect& selection);

    // How far the outline reaches beyond the selection on each side.
    static constexpr int kReach = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};
