#pragma once

// When a picture fetched from the web is taken: only web addresses are fetched (a file address
// from outside XML could name a device or a pipe that never ends), and only a 2xx answer whose
// bytes decode as an image is a picture (an error page or a cut-off transfer is none).

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace CBWebImage {

// http or https, in any letter case.
bool isWebAddress(const QUrl& url);
bool isWebAddress(const QString& address);
// Whether a finished answer is a picture.
bool isImageReply(bool failed, int httpStatus, const QByteArray& body);
// Why the answer is no picture; empty when it is one.
QString refusal(bool failed, int httpStatus, const QByteArray& body);

} // namespace CBWebImage
