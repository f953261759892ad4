#pragma once

#include <QObject>

// The one rule for the lifetime of every page's view models: the view that
// asks for a model passes itself, and the model becomes its child. A model is
// destroyed with its view (a page left, a tab changed, a card rebuilt), so no
// model of a page that is gone stays connected to the central state and acts
// on it; none is left to the QML collector, which may keep one alive for an
// unbounded time. A caller without a view (a test) owns what it gets.
template <typename Model>
Model* ownedByView(Model* model, QObject* view)
{
    if (model)
        model->setParent(view);
    return model;
}

// For a view that shows one model at a time and asks for a new one when what
// it shows changes (a detail pane, a sheet): the model it showed before ends
// too. It is deleted from the event loop, after the binding that asked for
// the new model has finished with the old one.
template <typename Model>
Model* soleModelOfView(Model* model, QObject* view)
{
    if (view) {
        for (Model* earlier : view->template findChildren<Model*>(Qt::FindDirectChildrenOnly))
            earlier->deleteLater();
    }
    return ownedByView(model, view);
}
