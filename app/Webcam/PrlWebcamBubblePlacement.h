#pragma once
// Keeps a status bubble along the bottom of the picture it lies on, as wide as the picture less a
// margin, whenever the picture is resized.

#include <QWidget>

class PrlStatusBubble;

void keepBubbleAlongBottom(PrlStatusBubble* bubble, QWidget* picture);
