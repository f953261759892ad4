#pragma once

#include "dictation/records/HotkeyBinding.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The shortcut recorder field: shows a binding on a key cap and, while
// capturing, turns the next key press (with the modifiers held with it) or the
// next modifier-only chord into a candidate binding. The owner decides whether
// a candidate is acceptable and what to do with it. The view forwards its key
// events while capturing; every start and end of capture is announced through
// captureActiveChanged so the global shortcut matcher can stand aside.
class HotkeyRecorderViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyCapText READ keyCapText NOTIFY keyCapTextChanged)
    Q_PROPERTY(bool capturing READ isCapturing NOTIFY capturingChanged)
    Q_PROPERTY(QString captureError READ captureError NOTIFY captureErrorChanged)

public:
    struct Inputs {
        QString displayText;
        QString placeholder;
        // The refusal message for a candidate, or nothing when acceptable.
        std::function<std::optional<QString>(const HotkeyBinding&)> validate;
        std::function<void(const HotkeyBinding&)> onCapture;
        std::function<void()> onClear;
    };

    explicit HotkeyRecorderViewModel(Inputs inputs, QObject* parent = nullptr);
    ~HotkeyRecorderViewModel() override;

    QString keyCapText() const;
    bool isCapturing() const { return capturing_; }
    QString captureError() const { return captureError_.value_or(QString()); }
    void setDisplayText(const QString& text);

    // A click on the key cap.
    Q_INVOKABLE void toggleCapture();
    // A click on the clear button.
    Q_INVOKABLE void clear();
    // Also called when the field leaves the screen.
    Q_INVOKABLE void cancelCapture();
    // Key events of the view; the result says whether the event is swallowed.
    Q_INVOKABLE bool keyPressed(int qtKey, int qtModifiers, quint32 nativeScanCode);
    Q_INVOKABLE bool keyReleased(int qtKey, int qtModifiers);

signals:
    void keyCapTextChanged();
    void capturingChanged();
    void captureErrorChanged();
    void captureActiveChanged(bool active);

private:
    void startCapture();
    void pressKey(const HotkeyModifierSet& held, std::optional<std::uint16_t> keyCode);
    void modifiersChanged(const HotkeyModifierSet& held);
    void finish(const HotkeyBinding& candidate);
    void setCapturing(bool capturing);
    void setCaptureError(std::optional<QString> message);
    void setPressedModifiers(const HotkeyModifierSet& modifiers);

    Inputs inputs_;
    bool capturing_ = false;
    std::optional<QString> captureError_;
    HotkeyModifierSet pressedModifiers_;
};
