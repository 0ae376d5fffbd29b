// The picture of a webcam: drawn over black, optionally faded under a grey veil (when its stream
// has ended), saved as a numbered snapshot on the desktop, and shrunk for the minimised window.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include "app/UI/PrlNSTextView.h"

class PrlWebcamImageView : public PrlNSImageView {
public:
    explicit PrlWebcamImageView(QWidget* parent = nullptr);

    bool isFaded() const { return m_faded; }
    void setFaded(bool faded);

    // Writes the current picture as PNG to the desktop under the first free name "<user>'s
    // Webcam <n>.png"; nothing is reported when it cannot be written.
    void takeSnapshot(QString const& userID);
    // A 128-point picture of the current image, veiled when faded.
    QImage dockImage() const;

    // The grey veil over a faded picture.
    static QColor veilColor() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.65f); }
    // The folder snapshots go to: the desktop directory of the user's XDG folders, else ~/Desktop.
    static QString desktopFolder();
    // The user ID made safe as one file name component: "/" and NUL as "_", a leading "." too.
    static QString fileNameComponent(QString userID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_faded = false;
    qint64 m_lastDrawn = 0;  // the picture drawn last, and how many were, for the test report
    int m_drawn = 0;
};
