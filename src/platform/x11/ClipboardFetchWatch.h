#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace x11 {

// Counts the requests other X clients make for the content of this app's
// CLIPBOARD selection, so code that set off a paste can tell when the target
// has fetched what it put there. Asking only for the list of formats or the
// time of ownership does not count. Fetches are seen only when the app is an
// X client; elsewhere `count` is empty.
class ClipboardFetchWatch final : public QAbstractNativeEventFilter {
public:
    ClipboardFetchWatch();
    ~ClipboardFetchWatch() override;
    ClipboardFetchWatch(const ClipboardFetchWatch&) = delete;
    ClipboardFetchWatch& operator=(const ClipboardFetchWatch&) = delete;

    std::optional<quint64> count() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool watching_ = false;
    std::uint32_t clipboard_ = 0;
    std::uint32_t targets_ = 0;
    std::uint32_t timestamp_ = 0;
    quint64 fetches_ = 0;
};

}  // namespace x11
