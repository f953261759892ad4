// The QML engine's headers on top of the library ones (see
// cmake/BuildCost.cmake): the C++ that qmlcachegen writes for every view and
// the libraries behind the views include them, and parsing them is most of
// what compiling such a file costs.
#pragma once

#include "Library.h"

#include <QtQml/qjsengine.h>
#include <QtQml/qjsprimitivevalue.h>
#include <QtQml/qjsvalue.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlprivate.h>
