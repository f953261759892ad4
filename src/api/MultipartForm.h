#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct MultipartPart {
    QString name;  // empty when the part names none
    std::optional<QString> filename;
    std::optional<QString> contentType;
    QByteArray data;
};

// The parts of a multipart/form-data body, in body order.
struct MultipartForm {
    QList<MultipartPart> parts;

    // The first part of that name that carries a filename.
    const MultipartPart* file(const QString& name) const;
    MultipartPart* file(const QString& name);
    // The UTF-8 content of the first part of that name without a filename;
    // nothing when there is none or its bytes are not UTF-8.
    std::optional<QString> field(const QString& name) const;

    // Limits that keep one hostile body from costing more than one pass over it.
    static constexpr int maxParts = 256;
    static constexpr qsizetype maxPartHeaderBytes = 16 * 1024;
    // RFC 2046 allows 1 to 70 characters.
    static constexpr qsizetype maxBoundaryCharacters = 70;

    // Reads the body in one pass (the delimiter search takes time linear in
    // the body, whatever the boundary): the preamble, the closing delimiter and a
    // last part without a delimiter after it are dropped; a part whose header
    // block is missing or longer than the limit is skipped; parts past the
    // limit are ignored. The largest part takes over the body's bytes, so
    // pass the body moved when nothing else holds it, and an upload is not
    // copied.
    static MultipartForm parse(QByteArray body, const QString& boundary);
    // The boundary parameter of a multipart/form-data content type; nothing
    // for any other type, an empty boundary or one over the limit.
    static std::optional<QString> boundary(const QString& contentType);
};
