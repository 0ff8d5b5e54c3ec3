#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

// Longest side of a stored phrase picture, and its JPEG quality.
constexpr int kPictureMaxSide = 1600;
constexpr int kPictureJpegQuality = 85;

// Turns picture bytes of any common format into an upright JPEG whose longer side is at most
// 1600 pixels (quality 85), on a background worker. Bytes that hold no picture that can be
// decoded throw AppError (reason unreadableImage).
QCoro::Task<QByteArray> processImage(QByteArray bytes);

// The same, synchronously (a pure function; runs on the worker).
QByteArray resizeToJpeg(const QByteArray &bytes);

// True for a JPEG already in the stored form: baseline or progressive, grey or colour, at most
// 1600 pixels on its longer side, and without metadata segments (so no orientation to apply and
// nothing personal to strip), ending where JPEG data ends. The pictures this program stores are so.
bool isStoredPictureForm(const QByteArray &bytes);

// The stored form of an imported picture: the bytes unchanged when they are in it already
// (no second loss of quality on every backup and restore), else resizeToJpeg. Throws AppError
// (reason unreadableImage) also for a picture whose decoding would take more than
// maxDecodeBytes. Pure; any thread.
QByteArray storedPictureForm(const QByteArray &bytes, qint64 maxDecodeBytes);
