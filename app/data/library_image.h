#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ImageCompressor;

// A picture on its way into the image library: its display name and its bytes.
struct LibraryImage {
    QString name;
    QByteArray bytes;
    bool operator==(const LibraryImage &) const = default;
};

// Pictures up to this size are stored as they come.
constexpr qint64 kLibraryImageUntouchedBytes = 1'048'576;
// Longest side and JPEG quality of a re-encoded photo.
constexpr int kLibraryPhotoMaxSide = 2560;
constexpr int kLibraryPhotoQuality = 88;

// Shrinks a large picture before the image library stores it: a PNG is re-encoded losslessly,
// a JPEG or HEIC/HEIF photo becomes a JPEG of at most 2560 pixels (HEIC/HEIF names then end in
// ".jpg"). The new bytes are used only when they are at most 0.8 times the old ones. Never fails:
// anything that cannot be decoded or compressed comes back unchanged. The compressor may be null.
QCoro::Task<LibraryImage> compressLibraryImage(QString name, QByteArray bytes, ImageCompressor *compressor);

// The width and height a picture's header names, without decoding it; nothing when no decoder
// knows the data.
std::optional<QSize> libraryImageHeaderSize(const QByteArray &bytes);

// True when the bytes are a PNG that carries an animation (APNG).
bool isAnimatedPng(const QByteArray &bytes);
