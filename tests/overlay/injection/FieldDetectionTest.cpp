/*
 * Checks two decisions: whether an accessibility focus counts as a text field, and which tier a
 * window's class and instance map to. Each row of the first table builds a focus with found() and,
 * where needed, with() to add one flag. It then sends the log to a fresh file for that row and
 * checks both the result of detectTextInput and what was logged. The second table feeds class and
 * instance pairs to tierForWindowClass.
 */
#include "overlay/AppTiers.h"
#include "overlay/TextFieldDetection.h"

#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using Result = TextDelivery::Result;
using Tier = TextDelivery::AppTier;

// One row of the detection table. logLine is a fragment the log must contain; when it is empty, no
// logged line may mention TextInjector at all.
struct DetectionCase {
    const char* name;
    AccessibleFocus focus;
    Result expected;
    const char* logLine;  // empty: no line
};

// Builds a focus whose query succeeded with the given role and every other field left at its
// default, so each row sets only the signal it tests.
AccessibleFocus found(const char* role)
{
    AccessibleFocus focus;
    focus.query = AccessibleFocus::Query::found;
    focus.role = QString::fromLatin1(role);
    return focus;
}

// Takes the focus by value and sets one bool member through a pointer-to-member. For example,
// with(found("panel"), &AccessibleFocus::hasCaret) yields a copy that has exactly one added
// signal.
AccessibleFocus with(AccessibleFocus focus, bool AccessibleFocus::*flag)
{
    focus.*flag = true;
    return focus;
}

TEST(FieldDetection, DecidesByRoleCaretEditabilityAndCharacterCount)
{
    // A query that failed with an error text; the expected log line repeats that text in
    // parentheses.
    AccessibleFocus failed;
    failed.query = AccessibleFocus::Query::failed;
    failed.error = "timed out";
    const DetectionCase cases[] = {
        {"entry", found("entry"), Result::textFieldFound, ""},
        {"multi-line text", found("text"), Result::textFieldFound, ""},
        {"terminal", found("terminal"), Result::textFieldFound, ""},
        {"plain combo box", found("combo box"), Result::noTextField, "no text input detected (role=combo box)"},
        {"editable combo box", with(found("combo box"), &AccessibleFocus::editableState), Result::textFieldFound, ""},
        {"caret only", with(found("panel"), &AccessibleFocus::hasCaret), Result::textFieldFound, ""},
        {"editable text only", with(found("panel"), &AccessibleFocus::editableText), Result::textFieldFound,
         "detected text input via editable text (role=panel)"},
        {"character count only", with(found("label"), &AccessibleFocus::hasCharacterCount), Result::textFieldFound,
         "detected text input via character count (role=label)"},
        {"push button", found("push button"), Result::noTextField, "no text input detected (role=push button)"},
        {"no role", found(""), Result::noTextField, "no text input detected (role=nil)"},
        {"nothing focused", AccessibleFocus{}, Result::detectionFailed, ""},
        {"bus failure", failed, Result::detectionFailed, "accessibility focus query failed (timed out)"},
    };
    for (const DetectionCase& c : cases) {
        // One log file per row name, so a line written for one row cannot satisfy the check of
        // another.
        const QString logFile = wendle::test::scratchDir() + "/" + c.name + ".log";
        WendleLog::setPath(logFile);
        EXPECT_EQ(detectTextInput(c.focus), c.expected) << c.name;
        QFile file(logFile);
        // A log file that was never written reads as empty, which passes the negative check and
        // fails any positive one.
        const QString log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // A non-empty fragment must appear in the log; otherwise the log must not mention
        // TextInjector.
        if (*c.logLine)
            EXPECT_TRUE(log.contains(c.logLine)) << c.name << ": " << log.toStdString();
        else
            EXPECT_FALSE(log.contains("TextInjector")) << c.name << ": " << log.toStdString();
    }
}

TEST(AppTiers, LookUpIsExactOnClassOrInstance)
{
    // Pairs of window class and instance names. The xterm2/XTERM row differs from the XTerm/xterm
    // row only by suffix and case, and it falls to plainText.
    const struct {
        const char* wmClass;
        const char* wmInstance;
        Tier expected;
    } cases[] = {
        {"XTerm", "xterm", Tier::cli},
        {"UXTerm", "", Tier::cli},
        {"", "kitty", Tier::cli},
        {"org.gnome.Console", "", Tier::cli},
        {"xterm2", "XTERM", Tier::plainText},  // neither matches exactly
        {"firefox", "Navigator", Tier::richContent},
        {"Slack", "slack", Tier::richContent},
        {"Code", "code", Tier::richContent},
        {"Gedit", "gedit", Tier::plainText},
        {"", "", Tier::plainText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tierForWindowClass(c.wmClass, c.wmInstance), c.expected) << c.wmClass << "/" << c.wmInstance;
    // tierName returns the enumerator's own spelling, checked here for one tier.
    EXPECT_EQ(tierName(Tier::richContent), "richContent");
}

}  // namespace
