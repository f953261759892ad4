#pragma once

#include "models/WhisperBackend.h"

// Every segment of a recognition, in order, after logging the confidence of
// the least confident one (the segment most likely to be silence).
QList<WhisperSegment> segmentsLoggingConfidence(const QList<WhisperResult>& results);
