#include "LookAudit.h"

#include <QColor>
#include <QRawFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace {

bool shown(const QQuickItem* item)
{
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0.5 && item->height() > 0.5;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QQuickItem* item)
{
    QString name = QString::fromLatin1(item->metaObject()->className());
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    else if (!item->objectName().isEmpty())
        name += QStringLiteral(" (%1)").arg(item->objectName());
    const QRectF r = sceneRect(item);
    return name + QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool fromAppStyle(const QObject* object)
{
    return object->metaObject()->indexOfProperty("wendleStyled") >= 0;
}

// Controls and the text controls of Qt Quick Controls; QtQuick's own Text,
// TextInput and TextEdit are the views' plain drawing and need no style.
bool needsAppStyle(const QQuickItem* item)
{
    if (item->inherits("QQuickPopupItem") || item->inherits("QQuickOverlay"))
        return false;
    return item->inherits("QQuickControl") || item->inherits("QQuickLabel") || item->inherits("QQuickTextField")
        || item->inherits("QQuickTextArea");
}

bool isTextItem(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Text the item's own font cannot draw. QFontMetrics::inFont also counts
// whatever fallback font the system would borrow a glyph from, so a symbol
// that only an emoji or serif font has would pass; the raw font is the face
// the item's font really resolves to. Markup of rich text is plain ASCII, so
// only the characters matter, never the tags around them.
QString undrawable(const QString& text, const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x2028 || c == 0x2029 || QChar::isSpace(c) || c == 0xFEFF || c == 0x200B)
            continue;
        if (!raw.isValid() || !raw.supportsCharacter(c))
            missing += QStringLiteral("U+%1 ").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    return missing.trimmed();
}

bool arrangedChildren(const QQuickItem* item)
{
    return item->inherits("QQuickLayout") || item->inherits("QQuickBasePositioner");
}

// Whether something between `item` and the root lets its content move or
// cuts it off, so reaching past the window is the content's business.
bool scrollsOrClips(const QQuickItem* item)
{
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip() || p->inherits("QQuickFlickable"))
            return true;
    }
    return false;
}

// The popup's raised surface (its edge and shadow) sets it off from the page
// under it; content that paints an opaque background over all of it leaves
// the popup flush with the page, its edge unseen. Names that background.
QString surfaceCover(const QObject& popup)
{
    const auto* content = popup.property("contentItem").value<QQuickItem*>();
    const auto* popupItem = content ? content->parentItem() : nullptr;
    if (!content || !popupItem)
        return {};
    // The content's background, or the content itself when it is a filled
    // rectangle (a sheet drawn as one).
    const auto* cover = content->property("background").value<QQuickItem*>();
    if (!cover && content->inherits("QQuickRectangle"))
        cover = content;
    if (!cover || !shown(cover) || cover->property("color").value<QColor>().alpha() < 255)
        return {};
    const QRectF covered = sceneRect(cover);
    const QRectF whole = sceneRect(popupItem);
    if (covered.width() < whole.width() - 2 || covered.height() < whole.height() - 2)
        return {};
    return describe(cover) + QStringLiteral(" in ") + describe(content);
}

void walk(QQuickItem* item, const QSizeF& window, QStringList& findings)
{
    if (!shown(item))
        return;
    if (needsAppStyle(item) && !fromAppStyle(item))
        findings << QStringLiteral("not from the app's style: ") + describe(item);
    if (isTextItem(item)) {
        const QString text = item->property("text").toString();
        const QString missing = undrawable(text, item->property("font").value<QFont>());
        if (!missing.isEmpty())
            findings << QStringLiteral("the font cannot draw %1: %2").arg(missing, describe(item));
        const QRectF r = sceneRect(item);
        const bool outside = r.top() < -0.5 || r.left() < -0.5 || r.bottom() > window.height() + 0.5
                             || r.right() > window.width() + 0.5;
        if (!text.isEmpty() && outside && !scrollsOrClips(item))
            findings << QStringLiteral("reaches outside the window: ") + describe(item);
        // A text given less room than it needs, neither wrapped nor elided,
        // draws past its place: over its neighbours or out of its card.
        const qreal drawnWidth = item->property("contentWidth").toReal();
        if (item->inherits("QQuickText") && !text.isEmpty() && !item->clip() && drawnWidth > item->width() + 1)
            findings << QStringLiteral("drawn %1 wide, past its place (neither wrapped nor elided): %2")
                            .arg(drawnWidth)
                            .arg(describe(item));
        // A field the user is not typing in shows its text as a label does:
        // one longer than the field is cut at the field's edge, mid-letter.
        if (item->inherits("QQuickTextInput") && !item->hasActiveFocus() && !text.isEmpty()
            && item->property("color").value<QColor>().alpha() > 0 && drawnWidth > item->width() + 1)
            findings << QStringLiteral("cut mid-letter at the field's edge (drawn %1 wide, not elided): %2")
                            .arg(drawnWidth)
                            .arg(describe(item));
    }
    const QList<QQuickItem*> children = item->childItems();
    if (arrangedChildren(item)) {
        QList<QQuickItem*> placed;
        for (QQuickItem* child : children) {
            if (shown(child))
                placed << child;
        }
        const QRectF area = sceneRect(item);
        for (QQuickItem* child : placed) {
            const QRectF r = sceneRect(child);
            if (r.top() < area.top() - 1 || r.bottom() > area.bottom() + 1 || r.left() < area.left() - 1
                || r.right() > area.right() + 1)
                findings << QStringLiteral("outside its layout: %1 in %2").arg(describe(child), describe(item));
        }
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRectF overlap = sceneRect(placed[i]).intersected(sceneRect(placed[j]));
                if (overlap.width() > 1 && overlap.height() > 1)
                    findings << QStringLiteral("overlap: %1 and %2").arg(describe(placed[i]), describe(placed[j]));
            }
        }
    }
    for (QQuickItem* child : children)
        walk(child, window, findings);
}

}  // namespace

QStringList auditLook(QQuickWindow& window, QObject& view)
{
    QStringList findings;
    walk(window.contentItem(), QSizeF(window.size()), findings);
    // Menus, pickers and sheets: the popup objects themselves carry the style.
    for (QObject* object : view.findChildren<QObject*>()) {
        if (!object->inherits("QQuickPopup") || !object->property("visible").toBool())
            continue;
        if (!fromAppStyle(object))
            findings << QStringLiteral("popup not from the app's style: %1").arg(object->metaObject()->className());
        if (const QString cover = surfaceCover(*object); !cover.isEmpty())
            findings << QStringLiteral("popup content hides the popup's edge and shadow: ") + cover;
    }
    return findings;
}
