/*
 * Tests the recorder behind a shortcut field. toggleCapture starts or ends capture, and key events
 * fed while capturing become a HotkeyBinding candidate. The validate input checks each candidate,
 * which then goes to onCapture or shows up as captureError. Each press or release returns whether
 * the field swallowed the event. captureActiveChanged announces every start and end of capture,
 * and the fixture records each announcement so that its order against onClear and destruction can
 * be checked.
 */
#include "dictation/ui/HotkeyRecorderViewModel.h"

#include "dictation/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using M = HotkeyModifierKey;

// This is what validate returns for the refused key, and the field shows it as captureError.
const QString kRefusal = QStringLiteral("Refused by the owner.");
constexpr std::uint16_t kRefusedKeyCode = 1;  // "s"

// One key event as the view passes it on. The scan code applies only to presses and stays 0 unless
// given.
struct KeyEvent {
    bool press;
    int qtKey;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    quint32 scanCode = 0;
};

KeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0)
{
    return {true, key, modifiers, scanCode};
}
// Releases carry no scan code, because keyReleased takes none.
KeyEvent release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {false, key, modifiers}; }

class HotkeyRecorderViewModelTest : public ::testing::Test {
protected:
    HotkeyRecorderViewModelTest()
    {
        HotkeyRecorderViewModel::Inputs inputs;
        inputs.displayText = QStringLiteral("Not set");
        inputs.placeholder = QStringLiteral("Press a shortcut\u2026");
        // Only keyed candidates with code 1 are refused, such as Ctrl+Alt+S. Modifier-only
        // candidates always pass.
        inputs.validate = [](const HotkeyBinding& candidate) -> std::optional<QString> {
            if (candidate.key && candidate.key->keyCode == kRefusedKeyCode)
                return kRefusal;
            return std::nullopt;
        };
        inputs.onCapture = [this](const HotkeyBinding& candidate) { captured.push_back(candidate); };
        // Records the last announcement seen when onClear runs: -1 if there was none, otherwise 0
        // or 1. The starting value -2 means onClear never ran.
        inputs.onClear = [this] { clearedWhileActiveWas = activeNotifications.isEmpty() ? -1 : activeNotifications.last(); };
        field = std::make_unique<HotkeyRecorderViewModel>(std::move(inputs));
        // Connected after construction, so only announcements made after this point are recorded.
        QObject::connect(field.get(), &HotkeyRecorderViewModel::captureActiveChanged,
                         [this](bool active) { activeNotifications << active; });
    }

    // Returns each event's swallowed flag in order, and the cases check only the last one.
    std::vector<bool> feed(const std::vector<KeyEvent>& events)
    {
        std::vector<bool> swallowed;
        for (const auto& event : events) {
            swallowed.push_back(event.press ? field->keyPressed(event.qtKey, event.modifiers.toInt(), event.scanCode)
                                            : field->keyReleased(event.qtKey, event.modifiers.toInt()));
        }
        return swallowed;
    }

    std::vector<HotkeyBinding> captured;
    QList<bool> activeNotifications;
    int clearedWhileActiveWas = -2;
    // Last, so it goes first: a capturing field announces its end on the way out.
    std::unique_ptr<HotkeyRecorderViewModel> field;
};

TEST_F(HotkeyRecorderViewModelTest, KeyEventsWhileCapturingBecomeCandidates)
{
    const struct {
        const char* what;
        std::vector<KeyEvent> events;
        std::optional<HotkeyBinding> captured;
        QString error;
        bool stillCapturing;
        bool lastSwallowed;
    } cases[] = {
        {"key with modifiers",
         {press(Qt::Key_Control, Qt::ControlModifier), press(Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier),
          press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier)},
         HotkeyBinding{{M::control, M::option}, HotkeyKey{49}}, {}, false, true},
        {"key takes its own event's modifiers",
         {press(Qt::Key_Shift, Qt::ShiftModifier), press(Qt::Key_A, Qt::ControlModifier | Qt::MetaModifier)},
         HotkeyBinding{{M::control, M::command}, HotkeyKey{0}}, {}, false, true},
        {"X keycode names the key position",
         {press(Qt::Key_Q, Qt::ControlModifier, 38)}, HotkeyBinding{{M::control}, HotkeyKey{0}}, {}, false, true},
        {"function key alone", {press(Qt::Key_F5)}, HotkeyBinding{{}, HotkeyKey{96}}, {}, false, true},
        {"arrow with Super", {press(Qt::Key_Left, Qt::MetaModifier | Qt::KeypadModifier)},
         HotkeyBinding{{M::command}, HotkeyKey{123}}, {}, false, true},
        {"modifier chord is the union of all held",
         {press(Qt::Key_Control, Qt::ControlModifier), press(Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier),
          release(Qt::Key_Control, Qt::ControlModifier | Qt::AltModifier), release(Qt::Key_Alt, Qt::AltModifier)},
         HotkeyBinding{{M::control, M::option}, std::nullopt}, {}, false, true},
        {"lone modifier, release reports nothing held",
         {press(Qt::Key_Alt), release(Qt::Key_Alt)}, HotkeyBinding{{M::option}, std::nullopt}, {}, false, true},
        {"Super key pressed and released", {press(Qt::Key_Super_L, Qt::MetaModifier), release(Qt::Key_Super_L)},
         HotkeyBinding{{M::command}, std::nullopt}, {}, false, true},
        {"chord waits while a modifier is down",
         {press(Qt::Key_Shift, Qt::ShiftModifier), press(Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier),
          release(Qt::Key_Shift, Qt::ShiftModifier | Qt::AltModifier)},
         std::nullopt, {}, true, true},
        {"Escape with modifiers cancels", {press(Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier)},
         std::nullopt, {}, false, true},
        {"Super+Shift+Q cancels and passes on", {press(Qt::Key_Q, Qt::MetaModifier | Qt::ShiftModifier)},
         std::nullopt, {}, false, false},
        {"Super+W cancels and passes on", {press(Qt::Key_W, Qt::MetaModifier)}, std::nullopt, {}, false, false},
        {"Caps Lock keeps capturing", {press(Qt::Key_CapsLock)}, std::nullopt,
         QStringLiteral("Caps Lock can't be used as a shortcut."), true, true},
        {"key without a code keeps capturing", {press(Qt::Key_VolumeUp, Qt::ControlModifier)}, std::nullopt,
         QStringLiteral("That key can't be used as a shortcut."), true, true},
        {"refused candidate ends capture with the refusal", {press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier)},
         std::nullopt, kRefusal, false, true},
    };
    for (const auto& c : cases) {
        captured.clear();
        // cancelCapture ends whatever the previous case left behind, such as a chord still
        // waiting. toggleCapture then starts a fresh capture.
        field->cancelCapture();
        field->toggleCapture();
        ASSERT_TRUE(field->isCapturing()) << c.what;
        const auto swallowed = feed(c.events);
        if (c.captured) {
            ASSERT_EQ(captured.size(), 1u) << c.what;
            EXPECT_EQ(captured.front(), *c.captured) << c.what << ": got " << captured.front().description().toStdString();
        } else {
            EXPECT_TRUE(captured.empty()) << c.what;
        }
        // The error stays empty when a candidate is accepted or the capture is cancelled.
        EXPECT_EQ(field->captureError(), c.error) << c.what;
        EXPECT_EQ(field->isCapturing(), c.stillCapturing) << c.what;
        EXPECT_EQ(swallowed.back(), c.lastSwallowed) << c.what;
    }
}

TEST_F(HotkeyRecorderViewModelTest, KeysAreIgnoredWhileIdle)
{
    // While idle, both calls return false, so the keys are not swallowed.
    EXPECT_FALSE(field->keyPressed(Qt::Key_A, Qt::ControlModifier, 0));
    EXPECT_FALSE(field->keyReleased(Qt::Key_Alt, Qt::NoModifier));
    EXPECT_TRUE(captured.empty());
    EXPECT_TRUE(activeNotifications.isEmpty());
}

TEST_F(HotkeyRecorderViewModelTest, KeyCapShowsDisplayTextPlaceholderThenHeldModifiers)
{
    QSignalSpy changes(field.get(), &HotkeyRecorderViewModel::keyCapTextChanged);
    EXPECT_EQ(field->keyCapText(), QStringLiteral("Not set"));
    field->toggleCapture();
    EXPECT_EQ(field->keyCapText(), QStringLiteral("Press a shortcut\u2026"));
    field->keyPressed(Qt::Key_Control, Qt::ControlModifier, 0);
    field->keyPressed(Qt::Key_Shift, (Qt::ControlModifier | Qt::ShiftModifier).toInt(), 0);
    // While modifiers are held the key cap shows their symbols, replacing the placeholder.
    EXPECT_EQ(field->keyCapText(), (HotkeyBinding{{M::control, M::shift}, std::nullopt}.symbols()));
    // There are at least three changes: the placeholder, then each held modifier.
    EXPECT_GE(changes.count(), 3);
    field->setDisplayText(QStringLiteral("Alt+Space"));
    field->toggleCapture();
    // Display text set during capture shows once capture ends.
    EXPECT_EQ(field->keyCapText(), QStringLiteral("Alt+Space"));
}

TEST_F(HotkeyRecorderViewModelTest, EveryStartAndEndOfCaptureIsAnnounced)
{
    field->toggleCapture();
    field->toggleCapture();
    EXPECT_EQ(activeNotifications, (QList<bool>{true, false}));

    activeNotifications.clear();
    field->clear();  // idle, yet still announced, before the owner hears of it
    EXPECT_EQ(activeNotifications, (QList<bool>{false}));
    // 0 means onClear ran after the false announcement had been made.
    EXPECT_EQ(clearedWhileActiveWas, 0);

    activeNotifications.clear();
    field->toggleCapture();
    field->keyPressed(Qt::Key_A, Qt::ControlModifier, 0);
    // An accepted capture ends capture on its own and announces false.
    EXPECT_EQ(activeNotifications, (QList<bool>{true, false}));
}

TEST_F(HotkeyRecorderViewModelTest, RefusalStaysUntilTheNextCaptureStarts)
{
    field->toggleCapture();
    field->keyPressed(Qt::Key_S, Qt::ControlModifier, 0);
    EXPECT_EQ(field->captureError(), kRefusal);
    field->toggleCapture();
    // Starting the next capture clears the refusal.
    EXPECT_EQ(field->captureError(), QString());
}

TEST_F(HotkeyRecorderViewModelTest, GoingAwayWhileCapturingEndsTheSuspension)
{
    field->toggleCapture();
    // Destroying the field mid-capture still announces false, and the announcement reaches the
    // list.
    field.reset();
    EXPECT_EQ(activeNotifications, (QList<bool>{true, false}));
}

}  // namespace
