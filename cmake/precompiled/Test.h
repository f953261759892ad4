// Headers nearly every test source includes, parsed once per build (see
// cmake/BuildCost.cmake). Every test links the test support library, which
// brings QtCore, QCoro and GoogleTest with it. Nothing from QtTest: its
// headers read each test's own QT_TESTCASE_BUILDDIR, which would make the
// compiler turn the precompiled header down.
#pragma once

#include "Library.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
