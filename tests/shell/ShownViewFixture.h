#pragma once

// One view of the app's module shown in a window of a chosen size, with the
// ways the look tests find what it drew.

#include "QmlViewsFixture.h"

class ShownViewFixture : public QmlViewsFixture {
protected:
    static void settle() { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250)); }

    // `file` from the app's module, filling a shown window of `size`.
    std::unique_ptr<QObject> show(const QString& file, const QSize& size, const QVariantMap& properties = {})
    {
        window.resize(size);
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/" + file));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(properties));
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return view;
        }
        auto* item = qobject_cast<QQuickItem*>(view.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(size));
        window.show();
        settle();
        return view;
    }

    // Every item drawn under `root`, the rows a Repeater made included.
    static QList<QQuickItem*> itemsUnder(QQuickItem* root)
    {
        QList<QQuickItem*> items;
        for (QQuickItem* child : root->childItems())
            items << child << itemsUnder(child);
        return items;
    }

    // The first shown item of `view` whose property `name` is `value`.
    static QQuickItem* itemWith(QObject& view, const char* name, const QVariant& value)
    {
        for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(&view)))
            if (item->isVisible() && item->property(name) == value)
                return item;
        return nullptr;
    }

    static QRectF sceneRect(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    QQuickWindow window;
};
