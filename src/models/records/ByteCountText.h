#pragma once

#include <QString>

// A byte count as a file manager shows it, in decimal units: whole KB and MB,
// one decimal from GB on ("466 MB", "1.5 GB").
QString fileSizeText(qint64 bytes);

enum class ByteUnit { bytes, kilobytes, megabytes, gigabytes, terabytes };

// The same within a range of units: an amount below the smallest shows as a
// fraction of it ("0.3 KB"), one above the largest as a multiple ("1500 GB").
QString fileSizeText(qint64 bytes, ByteUnit smallest, ByteUnit largest);

// A speech model's size as the model lists show it: its file size, or
// "Cloud" for a model with no files (a size below one byte).
QString modelSizeText(qint64 sizeBytes);
