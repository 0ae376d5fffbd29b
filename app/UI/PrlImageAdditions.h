#pragma once
// The application's own image operations.

#include <QImage>

// A copy of the base image with the badge, scaled by the factor, drawn over its bottom-right
// corner; neither image changes.
QImage addBadge(QImage const& base, QImage const& badge, qreal scale);
