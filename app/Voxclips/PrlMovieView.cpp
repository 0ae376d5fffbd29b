#include "app/Voxclips/PrlMovieView.h"

// Out of line, so that the interface's type information is the core's, which every code that
// calls the view links.
PrlMovieView::~PrlMovieView() = default;
