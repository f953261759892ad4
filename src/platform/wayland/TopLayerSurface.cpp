#include "platform/wayland/TopLayerSurface.h"

#include "platform/wayland/DisplaySession.h"
#include "layer-shell-client.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace wayland {
namespace {

constexpr std::uint32_t kShellVersion = 3;
constexpr const char* kScope = "wendle-recording";

}  // namespace

// The layer shell bound on Qt's own connection, whose surfaces these are,
// with its events on a queue of ours so that neither side reads the other's.
struct TopLayerSurface::Shell {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* displayOnQueue = nullptr;
    wl_registry* registry = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        auto* self = static_cast<Shell*>(data);
        if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !self->shell)
            self->shell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, kShellVersion)));
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    explicit Shell(wl_display* qtDisplay)
        : display(qtDisplay)
    {
        queue = wl_display_create_queue(display);
        displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayOnQueue), queue);
        registry = wl_display_get_registry(displayOnQueue);
        static const wl_registry_listener listener{&Shell::global, &Shell::globalRemove};
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip_queue(display, queue);
    }
    ~Shell()
    {
        if (shell) {
            if (zwlr_layer_shell_v1_get_version(shell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
                zwlr_layer_shell_v1_destroy(shell);
            else
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell));
        }
        wl_registry_destroy(registry);
        wl_proxy_wrapper_destroy(displayOnQueue);
        wl_event_queue_destroy(queue);
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
};

// One showing's layer role. The compositor's first configure is answered
// before Qt draws, as a layer surface may not take a buffer before it.
struct TopLayerSurface::Surface {
    zwlr_layer_surface_v1* layer = nullptr;

    static void configure(void*, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
    {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
    }
    static void closed(void* data, zwlr_layer_surface_v1*)
    {
        // The output went away: the window is drawn nowhere until it is
        // shown again, which gives it a new role.
        auto* self = static_cast<Surface*>(data);
        zwlr_layer_surface_v1_destroy(self->layer);
        self->layer = nullptr;
    }

    Surface(zwlr_layer_shell_v1* shell, wl_surface* surface, QSize size, int topMargin)
    {
        layer = zwlr_layer_shell_v1_get_layer_surface(shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                      kScope);
        static const zwlr_layer_surface_v1_listener listener{&Surface::configure, &Surface::closed};
        zwlr_layer_surface_v1_add_listener(layer, &listener, this);
        zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP);
        zwlr_layer_surface_v1_set_margin(layer, topMargin, 0, 0, 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 0);
        // Other windows keep their place under it rather than making room.
        zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
        resize(size);
        wl_surface_commit(surface);
    }
    ~Surface()
    {
        if (layer)
            zwlr_layer_surface_v1_destroy(layer);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void resize(QSize size) const
    {
        if (layer)
            zwlr_layer_surface_v1_set_size(layer, std::uint32_t(std::max(1, size.width())),
                                           std::uint32_t(std::max(1, size.height())));
    }
};

std::unique_ptr<TopLayerSurface> TopLayerSurface::create(QWindow& window, int topMargin)
{
    if (!isNativeWaylandClient())
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return nullptr;
    auto shell = std::make_unique<Shell>(display);
    if (!shell->shell)
        return nullptr;
    // Read by Qt for every window it sets up: a window with the bypass hint
    // then gets a bare surface, which takes the layer role instead.
    qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    return std::unique_ptr<TopLayerSurface>(new TopLayerSurface(window, topMargin, std::move(shell)));
}

TopLayerSurface::TopLayerSurface(QWindow& window, int topMargin, std::unique_ptr<Shell> shell)
    : window_(window)
    , topMargin_(topMargin)
    , shell_(std::move(shell))
{
}

TopLayerSurface::~TopLayerSurface() { surface_.reset(); }

void TopLayerSurface::show()
{
    if (surface_ && window_.isVisible())
        return;
    window_.create();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window_));
    if (!surface)
        return;
    surface_ = std::make_unique<Surface>(shell_->shell, surface, window_.size(), topMargin_);
    wl_display_roundtrip_queue(shell_->display, shell_->queue);
    window_.show();
}

void TopLayerSurface::hide()
{
    surface_.reset();
    window_.hide();
    // The next showing starts from a new surface, which can take a role.
    window_.destroy();
}

void TopLayerSurface::resize(QSize size)
{
    if (!surface_)
        return;
    surface_->resize(size);
    wl_display_dispatch_queue_pending(shell_->display, shell_->queue);
}

}  // namespace wayland
