#pragma once

#include <QString>

// A byte count as a file manager shows it, in decimal units: whole KB and MB,
// one decimal from GB on ("466 MB", "1.5 GB").
QString fileSizeText(qint64 bytes);
