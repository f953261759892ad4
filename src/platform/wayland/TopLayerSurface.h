#pragma once

#include <QSize>

#include <memory>

class QWindow;

namespace wayland {

// Shows a window on the compositor's overlay layer, centred on the top edge
// of the output the compositor picks (the one in use), above full-screen
// windows and never given the keyboard. Such a window is not a toplevel: a
// tiling compositor does not tile it and no compositor focuses it, so the
// app being dictated into keeps the focus. Offered by the layer shell of
// wlroots compositors (sway, Hyprland) and KWin.
class TopLayerSurface {
public:
    // Null unless the app is a native Wayland client of a compositor with a
    // layer shell. The window must carry Qt::BypassWindowManagerHint, which
    // on Wayland keeps Qt from giving its surface a toplevel role of its own.
    static std::unique_ptr<TopLayerSurface> create(QWindow& window, int topMargin);
    ~TopLayerSurface();
    TopLayerSurface(const TopLayerSurface&) = delete;
    TopLayerSurface& operator=(const TopLayerSurface&) = delete;

    // Qt makes a new surface for every showing, so the layer role is given
    // and configured before each show and taken back before each hide.
    void show();
    void hide();
    // The size the compositor places the window by, from its next frame.
    void resize(QSize size);

private:
    struct Shell;
    struct Surface;
    TopLayerSurface(QWindow& window, int topMargin, std::unique_ptr<Shell> shell);

    QWindow& window_;
    const int topMargin_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<Surface> surface_;
};

}  // namespace wayland
